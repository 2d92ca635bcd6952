/*
 * Sends requests through CurlHttpClient to servers on the loopback address and checks what its
 * completions report. The path is the same throughout: Send starts a request, WaitUntilIdle lets
 * the transfer end, and RunDue on the main loop runs the completion on the test's own thread. A
 * Collector serves as the usual gateway, httplib servers take its place for redirects, TLS and
 * overlapping requests, and RecordingProxy shows which traffic goes through a proxy set in the
 * environment.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "collector/Collector.h"
#include "engine/Clocks.h"
#include "engine/http/CurlHttpClient.h"

#if defined(__SANITIZE_THREAD__)
// GCC defines __SANITIZE_THREAD__, while Clang is asked through __has_feature. That question has
// an #if of its own, because a compiler without __has_feature could not parse it in a joined
// condition.
#define TETHER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TETHER_TSAN 1
#endif
#endif
#ifdef TETHER_TSAN
// cpp-httplib comes built without ThreadSanitizer, which then cannot see the guard of a static the
// library makes on first use (its set of request methods) and reports the first reads of it from
// two of its serving threads as a race. Only the calls the library itself makes are left out.
extern "C" const char* __tsan_default_suppressions() {
    // The sanitizer's runtime finds this function by its name, hence the C linkage.
    return "called_from_lib:libcpp-httplib.so\n";
}
#endif

namespace tether {
namespace {

// An HTTP proxy on the loopback address that records the request line of everything sent to it.
// It tunnels CONNECT to the host it names (so TLS runs end to end through it) and answers any
// other request 502.
class RecordingProxy {
  public:
    // The port is left at 0, so the system picks a free one and getsockname reads it back. The
    // thread starts last, once the listener and port it works beside are set.
    RecordingProxy() {
        _listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(_listener, 8) != 0 ||
            getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "the proxy cannot listen";
        }
        _port = ntohs(address.sin_port);
        _thread = std::thread([this] { Serve(); });
    }
    ~RecordingProxy() {
        // Serve and Tunnel look at this flag between waits of at most 50 ms. The listener is
        // closed only after the join, so the thread never polls a closed descriptor.
        _stop = true;
        _thread.join();
        close(_listener);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    std::vector<std::string> Requests() const {
        // Serve adds to the list on its own thread, so callers get a copy made under the lock.
        std::lock_guard lock(_mutex);
        return _requests;
    }

  private:
    // Waits at most 50 ms, so that the serving loop comes back to look at _stop. A timeout and an
    // error both give false.
    static bool Readable(int socket) {
        pollfd entry{socket, POLLIN, 0};
        return poll(&entry, 1, 50) > 0;
    }
    // Handles one client at a time: an open tunnel keeps the next client waiting until it ends.
    void Serve() {
        while (!_stop) {
            if (!Readable(_listener)) continue;
            int client = accept(_listener, nullptr, nullptr);
            if (client < 0) continue;
            std::string head;
            char byte = 0;
            // Read byte by byte to stop exactly at the blank line. What follows a CONNECT head
            // belongs to the tunnel, and a larger read could swallow its first bytes.
            while (head.find("\r\n\r\n") == std::string::npos && recv(client, &byte, 1, 0) == 1)
                head += byte;
            std::string line = head.substr(0, head.find("\r\n"));
            {
                // Recorded before any answer goes out, so a client that has its answer finds its
                // request in the list.
                std::lock_guard lock(_mutex);
                _requests.push_back(line);
            }
            if (line.rfind("CONNECT 127.0.0.1:", 0) == 0) {
                Tunnel(client, std::atoi(line.c_str() + 18));
            } else {
                const char answer[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
                // The size less one leaves out the terminating zero. MSG_NOSIGNAL turns a send to
                // a closed connection into an error return, where SIGPIPE would end the test
                // program.
                send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
            }
            close(client);
        }
    }
    // Connects to the port and copies bytes both ways without reading them. If the connection
    // fails, nothing is sent and the client sees its connection close when Serve goes on.
    void Tunnel(int client, int port) {
        int target = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (connect(target, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const char answer[] = "HTTP/1.1 200 Connection established\r\n\r\n";
            send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
            // Both ends are watched together because either may speak first; what arrives at one
            // index goes out at the other, 1 - from.
            pollfd ends[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
            char buffer[4096];
            for (bool open = true; open && !_stop;) {
                if (poll(ends, 2, 50) <= 0) continue;
                for (int from = 0; from < 2 && open; ++from) {
                    // Any event counts, hang-ups and errors too, since recv then reports the end.
                    if (!ends[from].revents) continue;
                    ssize_t n = recv(ends[from].fd, buffer, sizeof buffer, 0);
                    // The tunnel ends as soon as one side closes or fails, or a send takes less
                    // than all of the bytes.
                    open = n > 0 && send(ends[1 - from].fd, buffer, static_cast<std::size_t>(n),
                                         MSG_NOSIGNAL) == n;
                }
            }
        }
        close(target);
    }

    int _listener = -1;
    int _port = 0;
    // Set by the destroying thread and read by the serving one, hence atomic.
    std::atomic<bool> _stop{false};
    mutable std::mutex _mutex;
    std::vector<std::string> _requests;
    std::thread _thread;
};

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
  public:
    void Set(const char* name, const char* value) {
        // Only the first Set of a name saves the old value; a second would otherwise save the
        // test's own. An empty optional means that the variable was not set, and it is unset again
        // at the end.
        if (!_saved.count(name)) {
            const char* old = std::getenv(name);
            _saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Each name is already in _saved, so Set adds nothing to the map while it is being walked.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : _saved)
            Set(name.c_str(), value ? value->c_str() : nullptr);
    }

  private:
    std::map<std::string, std::optional<std::string>> _saved;
};

// Gives each test its own collector and client, and a Post that takes one request through to its
// completion.
class CurlHttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(collector.Start(error)) << error;
    }
    HttpResponse Post(const std::string& url, const std::string& body,
                      const std::string& contentType = "application/json") {
        // Stays empty until the completion runs, which lets the checks below tell when that
        // happens. The completion refers to this local variable, so it has to run before Post
        // returns.
        std::optional<HttpResponse> answer;
        HttpRequest request;
        request.url = url;
        request.headers.emplace_back("Content-Type", contentType);
        request.body = body;
        http.Send(request, [&](const HttpResponse& response) { answer = response; });
        EXPECT_FALSE(answer) << "a completion must never run inside Send";
        EXPECT_TRUE(http.WaitUntilIdle(30.0));
        EXPECT_FALSE(answer) << "completions run on the main loop only";
        // Runs the completion that the finished transfer left on the loop.
        loop.RunDue();
        EXPECT_TRUE(answer);
        // Without an answer the test has already failed; an empty response lets the caller's
        // checks go on.
        return answer.value_or(HttpResponse{});
    }

    // The order matters: http uses loop and loop uses clock, and destruction runs from the last
    // member to the first.
    Collector collector;
    ManualClock clock;
    MainLoop loop{clock};
    CurlHttpClient http{loop};
};

TEST_F(CurlHttpClientTest, SuccessHttpErrorAndNetworkErrorAreTold) {
    std::string url = collector.BaseUrl() + "/push-analytics";
    HttpResponse ok = Post(url, R"([{"id":"a"}])");
    EXPECT_TRUE(ok.ok) << ok.error;
    // A status tells that the server answered, whatever it said. The refused connection below has
    // status 0, and only its error text explains it.
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.error, "");

    HttpResponse rejected = Post(url, "not json");
    EXPECT_FALSE(rejected.ok);
    EXPECT_EQ(rejected.status, 400);
    EXPECT_EQ(rejected.error, "HTTP 400");

    // Nothing listens on port 9 of the loopback address.
    HttpResponse refused = Post("http://127.0.0.1:9/push-analytics", "[]");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.status, 0);
    EXPECT_FALSE(refused.error.empty());
}

TEST_F(CurlHttpClientTest, RedirectIsAFailureNotAnAcceptedRequest) {
    httplib::Server moved;
    moved.set_keep_alive_max_count(1);  // stop() would wait out the idle connection otherwise
    moved.Post("/push-analytics", [](const httplib::Request&, httplib::Response& response) {
        // Nothing listens at the target, so a client that followed the redirect would end with
        // status 0 in place of 307.
        response.set_redirect("http://127.0.0.1:9/push-analytics", 307);
    });
    // Bound before the thread starts, so the port is known when the URL is made.
    int port = moved.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { moved.listen_after_bind(); });
    HttpResponse redirected =
        Post("http://127.0.0.1:" + std::to_string(port) + "/push-analytics", "[]");
    moved.stop();
    serving.join();
    EXPECT_FALSE(redirected.ok);
    EXPECT_EQ(redirected.status, 307);
    EXPECT_EQ(redirected.error, "HTTP 307");
}

TEST_F(CurlHttpClientTest, PlainHttpOnlyToLoopbackAndOnlyHttpOrHttps) {
    struct Case {
        const char* url;
        bool allowed;
    };
    for (Case c : {Case{"https://gateway.example/push-analytics", true},
                   Case{"http://127.0.0.1:8080/x", true}, Case{"http://127.3.4.5/x", true},
                   Case{"http://[::1]:80/x", true}, Case{"http://localhost/x", true},
                   Case{"http://gateway.example/x", false}, Case{"http://10.0.0.1/x", false},
                   Case{"http://127.0.0.1.evil.example/x", false}, Case{"ftp://127.0.0.1/x", false},
                   Case{"file:///etc/passwd", false}, Case{"not a url", false}}) {
        // CheckUrl returns the reason for refusing a URL, and an empty string when it is allowed.
        EXPECT_EQ(CurlHttpClient::CheckUrl(c.url).empty(), c.allowed) << c.url;
    }
    // Refused before any connection is made, and still answered on the main loop.
    HttpResponse refused = Post("http://gateway.example/push-analytics", "[]");
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("loopback"), std::string::npos) << refused.error;
}

TEST_F(CurlHttpClientTest, PlainHttpNeverTakesAProxyAndHttpsTunnelsVerifiedTls) {
    RecordingProxy proxy;
    // Declared after the proxy and so destroyed before it: the old variables are back before the
    // proxy stops.
    ScopedEnvironment environment;
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        // The fixture built its client before this, so the HTTPS part below works only if the
        // variables are read after construction.
        environment.Set(name, proxy.Url().c_str());
    }
    environment.Set("no_proxy", nullptr);
    environment.Set("NO_PROXY", nullptr);

    // The upload reaches the gateway, and the proxy never sees it.
    HttpResponse plain = Post(collector.BaseUrl() + "/push-analytics", R"([{"id":"a"}])");
    EXPECT_TRUE(plain.ok) << plain.error;
    EXPECT_EQ(collector.Stats().eventsAccepted, 1);
    EXPECT_TRUE(proxy.Requests().empty()) << proxy.Requests().front();

    // HTTPS goes through the proxy as a tunnel, and the gateway's certificate is still checked
    // at the far end: a self-signed one is refused and nothing is posted.
    const char* source = std::getenv("TETHER_SOURCE_DIR");
    const std::string tls =
        std::string(source ? source : ".") + "/tests/engine_http/tls/self-signed-";
    httplib::SSLServer gateway((tls + "cert.pem").c_str(), (tls + "key.pem").c_str());
    // False when the certificate or key could not be loaded, for instance because the tests run
    // from another folder without TETHER_SOURCE_DIR.
    ASSERT_TRUE(gateway.is_valid());
    std::atomic<int> posted{0};
    gateway.Post("/push-analytics", [&](const httplib::Request&, httplib::Response&) { ++posted; });
    int port = gateway.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { gateway.listen_after_bind(); });
    HttpResponse secure =
        Post("https://127.0.0.1:" + std::to_string(port) + "/push-analytics", R"([{"id":"b"}])");
    gateway.stop();
    serving.join();
    EXPECT_FALSE(secure.ok);
    // The error has to name the certificate; a tunnel that failed to open would also give a
    // response that is not ok.
    EXPECT_NE(secure.error.find("certificate"), std::string::npos) << secure.error;
    EXPECT_EQ(posted, 0);
    // One entry for both requests: the HTTPS upload asked for a tunnel, and the plain one left no
    // trace.
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0].rfind("CONNECT 127.0.0.1:" + std::to_string(port), 0), 0u)
        << proxy.Requests()[0];
}

// The event pipeline's uploads in flight overlap only as far as the client lets them.
TEST_F(CurlHttpClientTest, RequestsToOneHostOverlapUpToTheConnectionsAllowed) {
    // Two limits, to show that the overlap follows the setting.
    for (long connections : {2L, 4L}) {
        httplib::Server gateway;
        gateway.set_keep_alive_max_count(
            1);  // stop() would wait out the idle connections otherwise
        std::mutex mutex;
        std::condition_variable changed;
        // Changed by handlers on several server threads under the mutex; the test reads mostAtOnce
        // only after the server has been joined.
        int arrived = 0, inHandler = 0, mostAtOnce = 0;
        // Each request is held until the wave of `connections` requests it arrived in is complete,
        // so a client that sends fewer at once never gets an answer in time.
        gateway.Post("/push-analytics", [&](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex);
            // With 2 connections, arrivals 0 and 1 form wave 1, complete at two arrivals, and
            // arrivals 2 and 3 form wave 2, complete at four.
            int wave = arrived++ / static_cast<int>(connections) + 1;
            mostAtOnce = std::max(mostAtOnce, ++inHandler);
            changed.notify_all();
            // Waiting gives the mutex up, so the rest of the wave can come in. The time limit
            // turns a client that sends too few at once into a 503 and a failed check, not a hang.
            bool complete = changed.wait_for(lock, std::chrono::seconds(10), [&] {
                return arrived >= wave * static_cast<int>(connections);
            });
            --inHandler;
            response.status = complete ? 200 : 503;
        });
        int port = gateway.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        std::thread serving([&] { gateway.listen_after_bind(); });

        // The limit is set at construction, so each round has a client of its own beside the
        // fixture's.
        CurlHttpClient client(loop, HttpClientSettings{.maxConnectionsPerHost = connections});
        int answered = 0, succeeded = 0;
        // Two full waves: the second can only come once connections of the first are free again.
        const int requests = 2 * static_cast<int>(connections);
        for (int i = 0; i < requests; ++i) {
            HttpRequest request;
            request.url = "http://127.0.0.1:" + std::to_string(port) + "/push-analytics";
            request.body = "[]";
            // Completions run in RunDue on this thread, so the counters need no lock.
            client.Send(request, [&](const HttpResponse& response) {
                ++answered;
                succeeded += response.ok ? 1 : 0;
            });
        }
        EXPECT_TRUE(client.WaitUntilIdle(30.0));
        loop.RunDue();
        gateway.stop();
        serving.join();
        EXPECT_EQ(answered, requests);
        EXPECT_EQ(succeeded, requests) << connections << " connections";
        // Equal from both sides: more at once would break the limit, and fewer would leave a wave
        // incomplete.
        EXPECT_EQ(mostAtOnce, connections);
    }
}

}  // namespace
}  // namespace tether

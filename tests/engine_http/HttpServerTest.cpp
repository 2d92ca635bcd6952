/*
 * Drives a running HttpServer over real loopback sockets and checks the bytes that come back. A
 * test calls Start, which installs a handler echoing method and path and a second callback
 * recording refusals, then writes hand-built requests through a RawConnection. The handler's
 * counter and the refusal list show which requests got past the server's own checks. Start has to
 * come first, since the port used for connecting and for the Host header is 0 until then.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "RawConnection.h"
#include "collector/HttpServer.h"

namespace tether {
namespace {

// A server whose handler answers with the request's path, except for /later, whose reply the
// test holds and answers itself.
class HttpServerTest : public ::testing::Test {
  protected:
    void Start(HttpServerSettings settings = {}) {
        server = std::make_unique<HttpServer>(
            settings,
            [this](IncomingRequest request, HttpReply reply) {
                ++handled;
                // A promise takes one value, so a test can request /later only once; a second
                // set_value would throw std::future_error.
                if (request.path == "/later") return held.set_value(reply);
                if (request.path == "/drop") return;  // every copy of the reply dropped
                reply.Answer({200, "text/plain", request.method + " " + request.path, {}});
            },
            [this](const HttpRefusal& refusal) {
                // The test body takes the same mutex before it reads the list.
                std::lock_guard lock(mutex);
                refusals.push_back(refusal);
            });
        std::string error;
        ASSERT_TRUE(server->Start(error)) << error;
        // Read back after the start because the tests leave the port out of the settings they pass
        // here.
        port = server->Port();
    }
    std::string Get(const std::string& path, const std::string& host) {
        return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    }
    std::string Loopback() const { return "127.0.0.1:" + std::to_string(port); }

    std::unique_ptr<HttpServer> server;
    int port = 0;
    std::atomic<int> handled{0};
    std::promise<HttpReply> held;
    std::mutex mutex;
    std::vector<HttpRefusal> refusals;
};

TEST_F(HttpServerTest, PipelinedRequestsAreEachAnsweredInOrder) {
    Start();
    RawConnection client(port);
    ASSERT_TRUE(client.Connected());
    // Three requests in one write; the middle one is answered last, from another thread.
    ASSERT_TRUE(client.Send(Get("/first", Loopback()) + Get("/later", Loopback()) +
                            Get("/third", Loopback())));
    // The promise's shared state exists from construction, so it makes no difference whether the
    // handler has already set the value. The bounded wait turns a request that never arrives into
    // a failure instead of a hang.
    auto reply = held.get_future();
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Joining at once means Answer has returned before the client starts to read.
    std::thread([reply = reply.get()] { reply.Answer({200, "text/plain", "late", {}}); }).join();
    std::string answers = client.Read(3);
    ASSERT_EQ(RawConnection::Count(answers, "HTTP/1.1 200 OK"), 3) << answers;
    auto first = answers.find("GET /first"), late = answers.find("late"),
         third = answers.find("GET /third");
    EXPECT_LT(first, late) << answers;
    EXPECT_LT(late, third) << answers;
    // A missing text gives npos, the largest value. That already fails the comparisons above for
    // the first two, but "late < npos" would pass, so the third needs its own check.
    EXPECT_NE(third, std::string::npos) << answers;
}

TEST_F(HttpServerTest, ServesOnlyHostsThatNameItOnLoopback) {
    HttpServerSettings settings;
    settings.allowedHosts = {"collector.test"};
    Start(settings);
    std::string p = std::to_string(port);
    struct Case {
        // Each line carries its own CRLF, because the text goes straight between the request line
        // and the blank line; an empty string sends no Host at all.
        std::string headers;  // the Host lines, or anything in their place
        int status;
    };
    const std::vector<Case> cases{
        {"Host: 127.0.0.1:" + p + "\r\n", 200},
        {"Host: localhost:" + p + "\r\n", 200},
        {"Host: LocalHost\r\n", 200},
        {"Host: [::1]:" + p + "\r\n", 200},
        {"Host: 127.0.0.1\r\n", 200},
        {"Host: collector.test:" + p + "\r\n", 200},
        {"Host: rebound.example:" + p + "\r\n", 421},
        {"Host: localhost.rebound.example\r\n", 421},
        {"Host: 127.0.0.1:1" + p + "\r\n", 421},
        {"Host: localhost:\r\n", 421},
        {"Host: [::1\r\n", 421},
        {"", 421},
        {"Host: 127.0.0.1\r\nHost: rebound.example\r\n", 421},
    };
    for (const Case& c : cases) {
        RawConnection client(port);
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.Send("GET /stats HTTP/1.1\r\n" + c.headers + "\r\n"));
        std::string answer = client.Read();
        // Searching backwards from position 0 can match only at the start, so this is a "starts
        // with" test.
        EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u)
            << c.headers << answer;
        if (c.status == 421) {
            // With exceptions turned off, a body that isn't JSON parses to a discarded value,
            // which is not an object and fails the check below.
            auto body =
                nlohmann::json::parse(answer.substr(answer.find("\r\n\r\n") + 4), nullptr, false);
            EXPECT_TRUE(body.is_object() && body.contains("error")) << answer;
        }
    }
    EXPECT_EQ(handled, 6);
    std::lock_guard lock(mutex);
    ASSERT_EQ(refusals.size(), 7u);
    // The first refusal belongs to the rebound.example row. The peer's port is picked by the
    // system, so only the address before it is compared.
    EXPECT_EQ(refusals[0].status, 421);
    EXPECT_EQ(refusals[0].path, "/stats");
    EXPECT_EQ(refusals[0].peer.rfind("127.0.0.1:", 0), 0u) << refusals[0].peer;
}

TEST_F(HttpServerTest, ARequestWithMoreThanOneContentLengthIs400) {
    Start();
    // Even two equal lengths are refused. The Host is a valid one, so the status can only come
    // from the lengths.
    for (const std::string& lengths :
         {std::string("Content-Length: 2\r\nContent-Length: 2\r\n"),
          std::string("Content-Length: 2\r\nContent-Length: 3\r\n"),
          std::string("Content-Length: 2, 2\r\n"),
          std::string("Content-Length: 2\r\nTransfer-Encoding: chunked\r\n")}) {
        RawConnection client(port);
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(
            client.Send("POST /x HTTP/1.1\r\nHost: " + Loopback() + "\r\n" + lengths + "\r\n[]"));
        std::string answer = client.Read();
        EXPECT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << lengths << answer;
        // With the body's end in doubt, later bytes on the connection could not be told apart from
        // a new request.
        EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    }
    EXPECT_EQ(handled, 0);
}

TEST_F(HttpServerTest, AReplyDroppedUnansweredIs500AndTheConnectionGoesOn) {
    Start();
    RawConnection client(port);
    ASSERT_TRUE(client.Connected());
    // Both requests go out in one write, so the echo of /after shows that the same connection
    // outlived the 500.
    ASSERT_TRUE(client.Send(Get("/drop", Loopback()) + Get("/after", Loopback())));
    std::string answers = client.Read(2);
    EXPECT_EQ(answers.rfind("HTTP/1.1 500 ", 0), 0u) << answers;
    EXPECT_NE(answers.find("GET /after"), std::string::npos) << answers;
}

TEST_F(HttpServerTest, APortInUseIsRefusedNamingThePort) {
    Start();
    HttpServerSettings second;
    // The fixture's server still holds this port while the second one tries to start.
    second.port = port;
    HttpServer other(second, [](IncomingRequest, HttpReply) {});
    std::string error;
    EXPECT_FALSE(other.Start(error));
    EXPECT_NE(error.find("port " + std::to_string(port) + " is in use"), std::string::npos)
        << error;
}

}  // namespace
}  // namespace tether

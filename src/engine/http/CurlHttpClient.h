#pragma once
// HTTP on libcurl. Transfers run on one I/O worker (a multi handle, so several run at once and
// connections are reused); completions are posted to the main loop. The first TLS handshake loads
// the CA bundle, which is why none of this may run on the main thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/Http.h"
#include "platform/MainLoop.h"

namespace tether {

struct HttpClientSettings {
    long connectTimeoutSeconds = 10;
    long transferTimeoutSeconds = 60;
    // Requests to one host share this many connections; more wait for one to be free. With one,
    // they reach the host one at a time, in the order they were sent; with more, requests sent
    // together are served side by side and may be stored in either order. A client of the event
    // pipeline takes SendLoop::MAX_UPLOADS_IN_FLIGHT, so that its uploads in flight overlap.
    long maxConnectionsPerHost = 1;
};

class CurlHttpClient : public IHttpClient {
  public:
    explicit CurlHttpClient(MainLoop& mainLoop, HttpClientSettings settings = {});
    // Abandons transfers still running; their completions are not posted.
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    void Send(HttpRequest request, HttpCompletion completion) override;

    // Requests accepted whose completion has not been posted yet. Any thread.
    std::size_t InFlight() const;
    // Blocks until every accepted request has had its completion posted (false after timeoutSeconds
    // of real time). For hosts and tests that wait for the network; never on a frame.
    bool WaitUntilIdle(double timeoutSeconds) const;

    // Why a URL may not be fetched, or empty when it may.
    static std::string CheckUrl(const std::string& url);

  private:
    struct Transfer;
    void Run(std::stop_token stop);
    void Finish(Transfer* transfer, HttpResponse response);

    MainLoop& _mainLoop;
    HttpClientSettings _settings;
    mutable std::mutex _mutex;
    mutable std::condition_variable _idle;
    std::deque<Transfer*> _incoming;
    std::size_t _inFlight = 0;
    void* _multi = nullptr;  // CURLM*
    std::jthread _worker;
};

}  // namespace tether

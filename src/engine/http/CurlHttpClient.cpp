/*
 * Checks a request's URL on the caller's thread, then hands the request to a worker that drives
 * libcurl's multi interface. Send queues a Transfer under the mutex and wakes the worker. Run
 * takes the queue, sets up an easy handle per transfer, and reads results as libcurl reports them
 * done. Finish posts the completion to the main loop and lowers the in-flight count that
 * WaitUntilIdle watches. The mutex guards the queue and the count, while the list of running
 * transfers belongs to the worker alone.
 */
#include "engine/http/CurlHttpClient.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>

namespace tether {

namespace {

// The flag is shared by the whole process, so several clients initialise libcurl once; one
// constructed meanwhile waits for that to end.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Claiming the full size matters: a smaller number makes libcurl fail the transfer with a write
// error. With no callback at all, the body would go to stdout.
std::size_t DiscardBody(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// Why a URL may not be fetched (empty when it may), and whether it is https.
std::string UrlProblem(const std::string& url, bool& https) {
    CURLU* parsed = curl_url();
    std::string error;
    char* scheme = nullptr;
    char* host = nullptr;
    // With flags of 0 libcurl guesses no scheme, so "localhost/x" is refused as invalid instead of
    // being read as http.
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK ||
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) != CURLUE_OK) {
        error = "not a valid URL: \"" + url + "\"";
    } else if (std::string(scheme) == "http") {
        if (!IsLoopbackHost(host)) {
            error =
                std::string("plain http is allowed only to loopback hosts; use https for ") + host;
        }
    } else if (std::string(scheme) == "https") {
        https = true;
    } else {
        error = std::string("unsupported URL scheme \"") + scheme + "\" (use https)";
    }
    // Both strings are libcurl's own allocations and stay null if parsing stopped early, which
    // curl_free accepts.
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parsed);
    return error;
}

}  // namespace

// Holds what libcurl points into while a transfer runs: the body, the header list and the error
// buffer. It must therefore stay at one address until its easy handle is cleaned up, which the
// destructor does before freeing the headers.
struct CurlHttpClient::Transfer {
    HttpRequest request;
    HttpCompletion completion;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    bool https = false;
    char errorText[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

CurlHttpClient::CurlHttpClient(MainLoop& mainLoop, HttpClientSettings settings)
    : _mainLoop(mainLoop), _settings(settings) {
    GlobalInit();
    _multi = curl_multi_init();
    curl_multi_setopt(static_cast<CURLM*>(_multi), CURLMOPT_MAX_HOST_CONNECTIONS,
                      _settings.maxConnectionsPerHost);
    // Started last, since Run uses the multi handle and the settings at once.
    _worker = std::jthread([this](std::stop_token stop) { Run(stop); });
}

CurlHttpClient::~CurlHttpClient() {
    // The wakeup cuts short a poll that could last a second. Only after the join may the multi
    // handle go, as Run still detaches its easy handles on the way out; what is left in the queue
    // never reached libcurl and is simply deleted.
    _worker.request_stop();
    curl_multi_wakeup(static_cast<CURLM*>(_multi));
    _worker.join();
    std::lock_guard lock(_mutex);
    for (Transfer* transfer : _incoming) delete transfer;
    _incoming.clear();
    curl_multi_cleanup(static_cast<CURLM*>(_multi));
}

std::string CurlHttpClient::CheckUrl(const std::string& url) {
    bool https = false;
    return UrlProblem(url, https);
}

void CurlHttpClient::Send(HttpRequest request, HttpCompletion completion) {
    bool https = false;
    // A refused URL still answers through the main loop, but it is not counted in flight, so
    // WaitUntilIdle does not wait for it.
    if (std::string error = UrlProblem(request.url, https); !error.empty()) {
        _mainLoop.Post([completion = std::move(completion), error] {
            if (completion) completion(HttpResponse{false, 0, error});
        });
        return;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->completion = std::move(completion);
    transfer->https = https;
    {
        // Queued and counted under one lock, so the worker cannot finish the transfer and lower
        // the count before it was raised.
        std::lock_guard lock(_mutex);
        _incoming.push_back(transfer.release());
        ++_inFlight;
    }
    curl_multi_wakeup(static_cast<CURLM*>(_multi));
}

void CurlHttpClient::Run(std::stop_token stop) {
    auto* multi = static_cast<CURLM*>(_multi);
    std::vector<std::unique_ptr<Transfer>> running;
    while (!stop.stop_requested()) {
        std::deque<Transfer*> incoming;
        {
            std::lock_guard lock(_mutex);
            // Swapping keeps the lock short: Send is not held up while the handles are set up.
            incoming.swap(_incoming);
        }
        for (Transfer* raw : incoming) {
            std::unique_ptr<Transfer> transfer(raw);
            CURL* easy = curl_easy_init();
            transfer->easy = easy;
            const HttpRequest& request = transfer->request;
            curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
            curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
            curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
            // Plain http goes only to loopback, and the bodies carry the player's ids: a proxy
            // from the environment must never see them. HTTPS may take the environment's proxy,
            // which only tunnels the TLS that the peer's certificate is checked on.
            if (!transfer->https) curl_easy_setopt(easy, CURLOPT_PROXY, "");
            // Keeps libcurl from using signals for its timeouts, which would be unsafe with
            // several threads.
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, _settings.connectTimeoutSeconds);
            curl_easy_setopt(easy, CURLOPT_TIMEOUT, _settings.transferTimeoutSeconds);
            curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, DiscardBody);
            // Lets the completion loop below get from an easy handle back to its Transfer.
            curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
            if (request.method == "GET") {
                curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            } else {
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
                // libcurl keeps this pointer without copying, so the body has to stay in the
                // Transfer. The explicit size lets it contain zero bytes. Setting it selects a
                // POST, of which CURLOPT_CUSTOMREQUEST replaces only the method's name.
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(request.body.size()));
            }
            for (const auto& [name, value] : request.headers) {
                transfer->headers =
                    curl_slist_append(transfer->headers, (name + ": " + value).c_str());
            }
            // A round trip saved per upload: the server reads the body anyway.
            transfer->headers = curl_slist_append(transfer->headers, "Expect:");
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
            curl_multi_add_handle(multi, easy);
            running.push_back(std::move(transfer));
        }

        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* easy = message->easy_handle;
            CURLcode code = message->data.result;
            Transfer* transfer = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            // The result and status are read before this call, because removing the handle
            // invalidates the message.
            curl_multi_remove_handle(multi, easy);
            HttpResponse response;
            response.status = status;
            // An HTTP error is no failure to libcurl: a 404 arrives with CURLE_OK and becomes
            // "HTTP 404" in the next branch, while a 204 counts as ok.
            if (code != CURLE_OK) {
                response.error =
                    transfer->errorText[0] ? transfer->errorText : curl_easy_strerror(code);
            } else if (status >= 300) {
                // Redirects are not followed, so a 3xx means the server did not take the request.
                response.error = "HTTP " + std::to_string(status);
            } else {
                response.ok = true;
            }
            // Finish moves the completion out of the transfer, so it has to run before the erase
            // below destroys it.
            Finish(transfer, std::move(response));
            for (auto it = running.begin(); it != running.end(); ++it) {
                if (it->get() == transfer) {
                    running.erase(it);
                    break;
                }
            }
        }
        // Sleeps until a socket is ready, a wakeup arrives or a second has passed. A wakeup sent
        // before the call still ends it at once, so a request queued in between is not left
        // waiting.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Detached first, as the transfers clean up their easy handles when the list is destroyed on
    // return.
    for (auto& transfer : running) curl_multi_remove_handle(multi, transfer->easy);
}

// Posts before lowering the count, so a count of zero means the completions are already with the
// main loop, though not that they have run.
void CurlHttpClient::Finish(Transfer* transfer, HttpResponse response) {
    _mainLoop.Post([completion = std::move(transfer->completion), response = std::move(response)] {
        if (completion) completion(response);
    });
    {
        std::lock_guard lock(_mutex);
        --_inFlight;
    }
    _idle.notify_all();
}

std::size_t CurlHttpClient::InFlight() const {
    std::lock_guard lock(_mutex);
    return _inFlight;
}

bool CurlHttpClient::WaitUntilIdle(double timeoutSeconds) const {
    std::unique_lock lock(_mutex);
    return _idle.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                          [&] { return _inFlight == 0; });
}

}  // namespace tether

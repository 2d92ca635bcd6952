/*
 * Sends statements to a ClickHouse server over HTTP with one reused libcurl handle. Run and Stream
 * both end in Perform, which builds the URL and body, sets every option afresh, and turns the
 * outcome into an answer. The response comes in through a callback that either gathers the text or
 * hands it to the caller's sink.
 */
#include "collector/ClickHouseClient.h"

#include <curl/curl.h>

#include <mutex>

#include "platform/Http.h"

namespace tether {

namespace {

// What the callback needs during one request; a status of 0 means it has not been asked for yet.
struct Received {
    std::string text;
    const std::function<void(std::string_view)>* sink = nullptr;
    long status = 0;
    CURL* curl = nullptr;
};

// Called by libcurl for each piece of the body. It must return the number of bytes it was given,
// as any other number makes libcurl abort the transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* out) {
    auto* received = static_cast<Received*>(out);
    // The status line precedes the body, so the status is known at the first piece.
    if (received->sink && received->status == 0)
        curl_easy_getinfo(received->curl, CURLINFO_RESPONSE_CODE, &received->status);
    // An error's text is kept whole, for its message.
    if (received->sink && received->status == 200) {
        (*received->sink)(std::string_view(data, size * count));
    } else {
        received->text.append(data, size * count);
    }
    return size * count;
}

// The first line of the server's exception, which says what went wrong; the rest is its trace.
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    constexpr std::size_t LONGEST = 600;
    if (line.size() > LONGEST) line = line.substr(0, LONGEST) + "...";
    return line;
}

}  // namespace

bool ClickHouseEndpoint::Loopback() const {
    return IsLoopbackHost(host);
}

std::string ClickHouseEndpoint::Address() const {
    // A colon in the host means an IPv6 address, which needs brackets to set its own colons apart
    // from the port's.
    std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return name + ":" + std::to_string(port);
}

ClickHouseClient::ClickHouseClient(ClickHouseEndpoint endpoint, std::chrono::milliseconds timeout)
    : _endpoint(std::move(endpoint)), _timeout(timeout) {
    // The global set-up must run once per process, even when clients are first made on several
    // threads.
    static std::once_flag initialized;
    std::call_once(initialized, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    _curl = curl_easy_init();
}

ClickHouseClient::~ClickHouseClient() {
    if (_curl) curl_easy_cleanup(static_cast<CURL*>(_curl));
}

ClickHouseAnswer ClickHouseClient::Run(std::string_view statement, std::string_view rows,
                                       const std::vector<std::string>& settings) {
    return Perform(statement, rows, settings, nullptr);
}

ClickHouseAnswer ClickHouseClient::Stream(std::string_view statement,
                                          const std::vector<std::string>& settings,
                                          const std::function<void(std::string_view)>& sink) {
    return Perform(statement, {}, settings, &sink);
}

ClickHouseAnswer ClickHouseClient::Perform(std::string_view statement, std::string_view rows,
                                           const std::vector<std::string>& settings,
                                           const std::function<void(std::string_view)>* sink) {
    ClickHouseAnswer answer;
    auto* curl = static_cast<CURL*>(_curl);
    if (!curl) {
        answer.error = "clickhouse at " + _endpoint.Address() + ": libcurl did not start";
        return answer;
    }
    std::string url = (_endpoint.Loopback() ? "http://" : "https://") + _endpoint.Address() + "/";
    for (std::size_t i = 0; i < settings.size(); ++i) url += (i == 0 ? "?" : "&") + settings[i];
    // An INSERT's statement goes in the URL and its rows are the whole body, so that rows in a
    // binary format are never read as part of the statement, and are sent without a copy.
    std::string_view body = statement;
    if (!rows.empty()) {
        char* escaped =
            curl_easy_escape(curl, statement.data(), static_cast<int>(statement.size()));
        if (!escaped) {
            answer.error = "clickhouse at " + _endpoint.Address() + ": out of memory";
            return answer;
        }
        url += (settings.empty() ? "?query=" : "&query=") + std::string(escaped);
        curl_free(escaped);
        body = rows;
    }
    Received received;
    received.sink = sink;
    received.curl = curl;
    // Clears the options of the previous request but keeps the open connection, so everything
    // needed is set again below.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl does not copy these bytes, so statement and rows must stay alive until the request
    // ends. The size is given because a view has no closing zero and binary rows may contain
    // zeros.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(_timeout.count()));
    // Timeouts must not use signals in a program with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Only the one server: no proxy from the environment, no redirect elsewhere.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    // An empty Expect header stops libcurl from asking the server's leave before it sends a large
    // body, which would cost a wait.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (!_endpoint.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, _endpoint.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, _endpoint.password.c_str());
    }
    CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    // The status stays 0 here, even if the connection broke midway, and a sink may already have
    // received part of the result.
    if (code != CURLE_OK) {
        answer.error = "clickhouse at " + _endpoint.Address() + ": " + curl_easy_strerror(code);
        return answer;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.ok = answer.status == 200;
    if (!answer.ok) {
        answer.error = "clickhouse at " + _endpoint.Address() + ": HTTP " +
                       std::to_string(answer.status) + ": " + FirstLine(received.text);
    }
    answer.body = std::move(received.text);
    return answer;
}

std::string ClickHouseQuote(std::string_view value) {
    std::string quoted = "'";
    for (char c : value) {
        // Both characters would otherwise change where the literal ends: it's becomes 'it\'s'.
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

}  // namespace tether

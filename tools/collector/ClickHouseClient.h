#pragma once
// One connection to a ClickHouse server's HTTP interface (libcurl; the server's own client
// library is not packaged for Debian). A statement goes in the POST body; an INSERT ... FORMAT
// goes in the URL, with its rows as the body. Plain HTTP only to a loopback host; anything else is
// HTTPS with the certificate checked. The password never appears in an error message. Not
// thread-safe: one client per thread, kept open so its connection is reused.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tether {

struct ClickHouseEndpoint {
    std::string host;  // a name or an address, without brackets
    int port = 8123;
    std::string user;      // empty: the server's default user
    std::string password;  // kept out of every message and log line
    bool Loopback() const;
    // "127.0.0.1:8123", "[::1]:8123": the form messages name it by.
    std::string Address() const;
};

struct ClickHouseAnswer {
    // True when the server ran the statement (HTTP 200).
    bool ok = false;
    // The server's HTTP status, or 0 when no answer came (refused, timed out, TLS failed): then
    // the statement may still have run.
    long status = 0;
    std::string body;   // the result, or the server's exception text
    std::string error;  // why it failed, naming the server; empty when ok
};

class ClickHouseClient {
  public:
    explicit ClickHouseClient(ClickHouseEndpoint endpoint,
                              std::chrono::milliseconds timeout = std::chrono::seconds(30));
    ~ClickHouseClient();
    ClickHouseClient(const ClickHouseClient&) = delete;
    ClickHouseClient& operator=(const ClickHouseClient&) = delete;

    // Runs one statement, with the rows of an INSERT after it when given. settings are server
    // settings for this statement only ("insert_distributed_sync=1"); their names and values
    // come from the program, never from outside.
    ClickHouseAnswer Run(std::string_view statement, std::string_view rows = {},
                         const std::vector<std::string>& settings = {});
    // Runs a query whose result is handed to sink as it arrives, not kept (an answer's body is
    // then only the server's error text).
    ClickHouseAnswer Stream(std::string_view statement, const std::vector<std::string>& settings,
                            const std::function<void(std::string_view)>& sink);
    const ClickHouseEndpoint& Endpoint() const { return _endpoint; }

  private:
    ClickHouseAnswer Perform(std::string_view statement, std::string_view rows,
                             const std::vector<std::string>& settings,
                             const std::function<void(std::string_view)>* sink);

    ClickHouseEndpoint _endpoint;
    std::chrono::milliseconds _timeout;
    void* _curl = nullptr;
};

// The text of value as a ClickHouse string literal, quotes included.
std::string ClickHouseQuote(std::string_view value);

}  // namespace tether

#pragma once
// Asynchronous HTTP requests. The completion always arrives on the main loop, never inside Send.
// A network error and an HTTP error status both count as failure, with an error text.

#include <arpa/inet.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tether {

struct HttpRequest {
    std::string method = "POST";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct HttpResponse {
    bool ok = false;
    long status = 0;    // 0 when no response arrived
    std::string error;  // empty when ok
};

using HttpCompletion = std::function<void(const HttpResponse&)>;

class IHttpClient {
  public:
    virtual ~IHttpClient() = default;
    // Any thread. TLS certificates are always verified; plain http:// only to loopback hosts
    // (any other http:// URL fails without a connection being made).
    virtual void Send(HttpRequest request, HttpCompletion completion) = 0;
};

// Whether a URL's host never leaves this machine: "localhost", an IPv4 address in 127.0.0.0/8 or
// ::1 (bracketed or not). A name that only begins like one ("127.0.0.1.example") is not.
inline bool IsLoopbackHost(std::string_view host) {
    if (host == "localhost") return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::string text(host);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace tether

#pragma once
// Asynchronous HTTP requests. The completion always arrives on the main loop, never inside Send.
// A network error and an HTTP error status both count as failure, with an error text.

#include <functional>
#include <string>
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

}  // namespace tether

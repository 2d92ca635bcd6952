#pragma once
// The collector's HTTP/1.1 server: a few event-loop threads (Boost.Asio, with Boost.Beast's
// request parser) serve every connection, so a client that sends slowly or holds its connection
// idle costs a socket and a timer, not a thread.
//
// Each request must arrive whole within a deadline from its first byte (408 otherwise, however
// short the client's pauses), and only a request whose Host names this server on loopback (or a
// name allowed in the settings) is served (421 otherwise). Requests on one connection are
// answered in the order they came, pipelined ones too: the next is read once the last is answered.
//
// Threads: the handler is called on a loop thread with the whole request and must not block; it
// answers through the HttpReply it is handed, then or later, from any thread (a store answers
// from its writer once the batch is stored). Replies and streams may outlive the server: once it
// stops, what they send is dropped. Start and Stop from one thread; the rest is thread-safe.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tether {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct IncomingRequest {  // as the server read it
    std::string method;   // "GET", "POST", ...
    std::string path;     // the target up to its query
    std::string query;    // after the "?", or empty
    HttpHeaders headers;  // in the order they came
    std::string body;
    std::string peer;  // the client's address and port: "127.0.0.1:50312", "[::1]:50312"

    // The first header of that name, in any case; empty when there is none.
    std::string Header(std::string_view name) const;
    // A query parameter, percent-decoded; empty when there is none.
    std::string Param(std::string_view name) const;
};

struct HttpAnswer {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    HttpHeaders headers;  // beyond Content-Type, Content-Length and Connection
};

// A request the server refused itself, before any handler saw it (400, 408, 413, 421).
struct HttpRefusal {
    int status = 0;
    std::string reason;       // as in the answer's JSON error
    std::string path;         // empty when the request line never arrived whole
    std::uint64_t bytes = 0;  // the body's announced length, or what had arrived
    std::string peer;
};

// An answer that streams: chunks written to it go out as they come, until either side closes.
class HttpStream {
  public:
    struct Shared;
    explicit HttpStream(std::shared_ptr<Shared> shared) : _shared(std::move(shared)) {}
    // Queues a chunk; false once the stream is closed (the page went away, the server stopped,
    // or the client read too slowly). Any thread.
    bool Write(std::string chunk) const;
    bool IsOpen() const;
    void Close() const;

  private:
    std::shared_ptr<Shared> _shared;
};

class HttpReply {
  public:
    struct State;
    explicit HttpReply(std::shared_ptr<State> state) : _state(std::move(state)) {}
    // Sends the answer; any thread. Only the first answer of a request counts. A request whose
    // every reply is dropped unanswered gets a 500.
    void Answer(HttpAnswer answer) const;
    // Answers with the head's status and headers and keeps the connection for the stream's chunks.
    HttpStream OpenStream(HttpAnswer head) const;

  private:
    std::shared_ptr<State> _state;
};

struct HttpServerSettings {
    std::string bindAddress = "127.0.0.1";
    int port = 0;                                       // 0: any free port
    std::chrono::milliseconds requestDeadline{10'000};  // from a request's first byte to its last
    std::chrono::milliseconds idleTimeout{60'000};      // an open connection that sends nothing
    std::chrono::milliseconds writeTimeout{10'000};     // a client that does not read its answer
    std::size_t maxBodyBytes = 4 * 1024 * 1024;         // larger bodies get 413
    std::size_t maxHeaderBytes = 64 * 1024;  // the request line and headers; more is a 400
    std::vector<std::string> allowedHosts;   // names served beyond localhost, 127.0.0.1 and [::1]
    int loopThreads = 2;
};

class HttpServer {
  public:
    using Handler = std::function<void(IncomingRequest request, HttpReply reply)>;
    using RefusalObserver = std::function<void(const HttpRefusal& refusal)>;

    // Both are called on loop threads; the observer must be quick.
    HttpServer(HttpServerSettings settings, Handler handler, RefusalObserver refused = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds (a port in use is an error: the socket is not shared) and serves; false with error
    // set when it cannot.
    bool Start(std::string& error);
    // Closes every connection and waits for the loop threads. Replies sent later are dropped.
    void Stop();
    int Port() const;
    // Runs fn on a loop thread once delay has passed, unless the server stops first. Any thread.
    void After(std::chrono::milliseconds delay, std::function<void()> fn);

    struct Core;  // the loops and the connections, shared with nothing outside the server

  private:
    std::shared_ptr<Core> _core;
};

// Whether a Host header names a server on loopback port `port`, or one of `allowed`: a name or
// address without a port, or with that port.
bool IsServedHost(std::string_view host, int port, const std::vector<std::string>& allowed);

// Raises this process's limit of open files to its hard limit, for servers that hold many
// connections; the limit in force afterwards.
std::uint64_t RaiseOpenFileLimit();

}  // namespace tether

/*
 * Runs an HTTP/1.1 server on a fixed set of loop threads, each owning the connections accepted for
 * it. A connection reads one request at a time, checks its framing and Host before the body, hands
 * it to the handler, and then writes either one answer or a chunked stream. Replies and streams
 * can be used from other threads because they hold only a weak reference to the connection and
 * post their work to its loop through a shared gate. Stopping shuts that gate first, then closes
 * the connections on their own loops, and joins the threads last.
 */
#include "collector/HttpServer.h"

#include <sys/resource.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "collector/JsonAnswers.h"

namespace tether {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// A stream whose client reads this far behind is closed rather than buffered without end.
constexpr std::size_t MAX_STREAM_BACKLOG = 8 * 1024 * 1024;
// After the process ran out of descriptors, accepting waits this long before it tries again.
constexpr std::chrono::milliseconds ACCEPT_PAUSE{50};

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Decodes query text: '+' becomes a space, and '%' with two hex digits becomes that byte, so
// "a%20b+c" gives "a b c". A '%' without two hex digits after it stays as it is, so "5%" gives
// "5%".
std::string PercentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            // Both digits were checked above, so std::stoi has valid input here and does not
            // throw.
            decoded +=
                static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// An IPv6 address is put in brackets so that its own colons cannot be confused with the one before
// the port, as in "[::1]:8080".
std::string AddressText(const tcp::endpoint& endpoint) {
    std::string address = endpoint.address().to_string();
    if (endpoint.address().is_v6()) address = "[" + address + "]";
    return address + ":" + std::to_string(endpoint.port());
}

}  // namespace

std::string IncomingRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (SameText(key, name)) return value;
    }
    return {};
}

// The first parameter with the name wins. One without '=' gives an empty string, and so does a
// missing one, so a caller cannot tell these apart.
std::string IncomingRequest::Param(std::string_view name) const {
    std::string_view rest = query;
    while (!rest.empty()) {
        std::string_view pair = rest.substr(0, rest.find('&'));
        // Skips the pair and its '&'. The last pair has no '&', so the length is capped: with
        // "b=2" left, 3 + 1 is cut to 3, because removing more than the view holds is undefined.
        rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
        std::string_view key = pair.substr(0, pair.find('='));
        if (PercentDecoded(key) == name)
            return key.size() < pair.size() ? PercentDecoded(pair.substr(key.size() + 1)) : "";
    }
    return {};
}

// Splits the Host value into name and port and checks each. A Host without a port passes the port
// test; one with a port must match the listening port as text, so "localhost:08080" fails on port
// 8080.
bool IsServedHost(std::string_view host, int port, const std::vector<std::string>& allowed) {
    std::string_view name = host;
    std::string_view portText;
    // A bracketed IPv6 name is split at its closing bracket, as a search for the last colon would
    // cut "[::1]" inside the address. The brackets stay part of the name.
    if (!host.empty() && host.front() == '[') {
        std::size_t end = host.find(']');
        if (end == std::string_view::npos) return false;
        name = host.substr(0, end + 1);
        std::string_view after = host.substr(end + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            portText = after.substr(1);
        }
    } else if (std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        portText = host.substr(colon + 1);
        if (portText.empty()) return false;
    }
    if (!portText.empty() && portText != std::to_string(port)) return false;
    if (name.empty()) return false;
    std::string lower = Lower(name);
    if (lower == "localhost" || lower == "127.0.0.1" || lower == "[::1]") return true;
    // The port is already cut off here, so an allowed entry matches only when it is a bare name,
    // in any letter case.
    return std::any_of(allowed.begin(), allowed.end(), [&](const std::string& allowedName) {
        return SameText(allowedName, lower);
    });
}

// Lifts the soft limit on open files to the hard limit, which needs no privileges, and gives the
// limit then in force. That is the old one if raising fails, and 0 if the limit cannot be read.
std::uint64_t RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur;
}

class HttpConnection;

// What replies and streams reach the loops through. Once closed, nothing more is posted, so no
// loop is touched after the server stopped, whoever still holds a reply.
struct HttpGate {
    std::mutex mutex;
    bool open = true;  // guarded by mutex

    template <typename Fn>
    void Post(asio::io_context& loop, Fn&& fn) {
        // The lock is held across the post, so whoever sets open to false waits for a post under
        // way and knows that none follows. asio::post does not run the function inside the call,
        // so the function may itself take this mutex.
        std::lock_guard lock(mutex);
        if (open) asio::post(loop, std::forward<Fn>(fn));
    }
};

// One loop thread and the connections it serves; only that thread touches them.
struct HttpLoop {
    asio::io_context context{1};
    // The map is an owner of each connection, and the raw pointer as key lets a connection remove
    // itself by its own address.
    std::unordered_map<HttpConnection*, std::shared_ptr<HttpConnection>> connections;
    std::vector<std::shared_ptr<asio::steady_timer>> timers;  // of After, to cancel on stop
    // Keeps the loop running while it waits for connections; let go of once they are all closed.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
};

// Connections and accept handlers refer to this by plain reference or pointer, so it must outlive
// the loop threads; the server's destructor joins them before it lets go.
struct HttpServer::Core {
    HttpServerSettings settings;
    Handler handler;
    RefusalObserver refused;
    std::shared_ptr<HttpGate> gate = std::make_shared<HttpGate>();
    std::vector<std::unique_ptr<HttpLoop>> loops;
    // Declared after the loops so that it is destroyed before them: the acceptor and the pause
    // timer both use the first loop's context.
    std::optional<tcp::acceptor> acceptor;  // on the first loop
    std::optional<asio::steady_timer> acceptPause;
    // Needs no lock: Accept runs once in Start before there are threads, and after that only on
    // the first loop.
    std::size_t nextLoop = 0;
    int port = 0;

    void Accept();
};

// The state shared by the copies of a stream handle and the functions they post. The connection
// itself holds it only weakly.
struct HttpStream::Shared {
    std::shared_ptr<HttpGate> gate;
    asio::io_context* loop = nullptr;
    std::weak_ptr<HttpConnection> connection;
    // Goes from true to false once and never back, so it can be read without the mutex.
    std::atomic<bool> open{true};
    // Chunks written and not yet taken by the connection, framed. A write can come before the
    // stream's head has gone out (the two are posted from different threads), so the chunks
    // wait here, in order, until the connection streams.
    std::mutex mutex;
    std::string pending;      // guarded by mutex
    // True while a TakeChunks is on its way to the loop, so writes made in the meantime add to
    // pending without posting again.
    bool takePosted = false;  // guarded by mutex
};

// Shared by the copies of one reply. When the last copy goes without an answer, the destructor
// sends a 500, so the client is not left waiting.
struct HttpReply::State {
    std::shared_ptr<HttpGate> gate;
    asio::io_context* loop = nullptr;
    std::weak_ptr<HttpConnection> connection;
    // A connection serves many requests in turn. An answer that carries an older number than the
    // current request is dropped instead of being sent for the wrong one.
    std::uint64_t request = 0;  // which request of the connection this answers
    std::atomic<bool> answered{false};

    ~State();
};

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
  public:
    HttpConnection(HttpServer::Core& core, HttpLoop& loop, tcp::socket socket)
        : _core(core), _loop(loop), _socket(std::move(socket)), _timer(loop.context) {
        error_code ignored;
        // Small writes such as stream chunks go out at once instead of being held back to be
        // joined with later ones.
        _socket.set_option(tcp::no_delay(true), ignored);
        auto remote = _socket.remote_endpoint(ignored);
        // The client may already be gone, in which case the endpoint cannot be read and the peer
        // text stays empty.
        if (!ignored) _peer = AddressText(remote);
    }

    void Start() { AwaitRequest(); }

    // On the loop. Sends the answer to request `number`, unless the connection moved on.
    void Answer(std::uint64_t number, HttpAnswer answer) {
        if (_closed || _state != State::Handling || number != _requestNumber) return;
        bool keepAlive = _keepAlive;
        std::string bytes =
            Head(answer.status, answer.headers, answer.contentType, answer.body.size(), keepAlive) +
            answer.body;
        Send(std::move(bytes), keepAlive ? After::ReadNext : After::Close);
    }

    // Runs on the loop. If the connection has moved on, the stream is marked closed, and the next
    // Write on it returns false.
    void OpenStream(std::uint64_t number, HttpAnswer head,
                    const std::shared_ptr<HttpStream::Shared>& stream) {
        if (_closed || _state != State::Handling || number != _requestNumber) {
            stream->open = false;
            return;
        }
        _stream = stream;
        _state = State::Streaming;
        head.headers.emplace_back("Transfer-Encoding", "chunked");
        // The head enters the outbox before TakeChunks adds anything, so chunks written before
        // this ran still follow it.
        _outbox.push_back(StatusLine(head.status) + Fields(head.headers, head.contentType));
        Flush();
        // No read is pending while streaming, so without this watch a client that left would be
        // noticed only when a write failed.
        WatchForClose();
        TakeChunks(*stream);
    }

    // Moves the stream's pending chunks to the outbox, once the head is out.
    void TakeChunks(HttpStream::Shared& stream) {
        std::string chunks;
        {
            std::lock_guard lock(stream.mutex);
            // Cleared under the same lock that guards the swap: a chunk added later finds the flag
            // false and posts again, so none is left behind. When the connection does not stream
            // yet, the chunks stay pending and OpenStream takes them.
            stream.takePosted = false;
            if (_closed || _state != State::Streaming) return;
            chunks.swap(stream.pending);
        }
        if (chunks.empty()) return;
        _outboxBytes += chunks.size();
        // The limit is 8388608 bytes. With 8388000 queued, a further 1000 make 8389000, and the
        // connection closes instead of queueing them.
        if (_outboxBytes > MAX_STREAM_BACKLOG) return Close();
        _outbox.push_back(std::move(chunks));
        Flush();
    }

    // May be called more than once; only the first call acts. Closing the socket ends its
    // outstanding operations with an error, and their handlers, which still own the connection,
    // see _closed and return.
    void Close() {
        if (_closed) return;
        _closed = true;
        if (auto stream = _stream.lock()) stream->open = false;
        error_code ignored;
        _timer.cancel();
        _socket.shutdown(tcp::socket::shutdown_both, ignored);
        _socket.close(ignored);
        _loop.connections.erase(this);  // may drop the last owner: nothing may follow
    }

  private:
    // A request goes from Awaiting through Reading and Handling to Writing, then back to Awaiting
    // or to the close. A stream goes from Handling to Streaming and stays there until the
    // connection closes.
    enum class State { Awaiting, Reading, Handling, Writing, Streaming };
    enum class After { ReadNext, Close };

    // Waits for the next request's first byte; bytes already read (a pipelined request) count.
    void AwaitRequest() {
        _state = State::Awaiting;
        if (_buffer.size() > 0) return ReadRequest();
        ArmTimer(_core.settings.idleTimeout,
                 [](HttpConnection& connection) { connection.Close(); });
        // This only waits for the socket to become readable and takes no bytes, so the request
        // deadline starts when data is there. A client idle for too long is closed without an
        // answer.
        _socket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code error) {
            if (self->_closed) return;
            if (error) return self->Close();
            self->ReadRequest();
        });
    }

    void ReadRequest() {
        _state = State::Reading;
        _timedOut = false;
        // A parser handles a single message, so each request gets a new one. The buffer is kept,
        // as it may already hold the start of the next request.
        _parser.emplace();
        _parser->header_limit(static_cast<std::uint32_t>(_core.settings.maxHeaderBytes));
        _parser->body_limit(_core.settings.maxBodyBytes);
        // The deadline runs from the request's first byte, not from each wait for more.
        ArmTimer(_core.settings.requestDeadline, [](HttpConnection& connection) {
            // Expiry does not answer by itself. It sets the flag and cancels the read, whose
            // handler then reaches ReadFailed and sends the 408 from there.
            connection._timedOut = true;
            error_code ignored;
            connection._socket.cancel(ignored);
        });
        http::async_read_header(_socket, _buffer, *_parser,
                                [self = shared_from_this()](error_code error, std::size_t) {
                                    self->HeaderRead(error);
                                });
    }

    // The checks run on the header alone, so a request with a wrong Host or a doubled length is
    // refused before its body is read.
    void HeaderRead(error_code error) {
        if (_closed) return;
        if (error) return ReadFailed(error);
        const auto& header = _parser->get();
        // Counts the fields and also looks for a comma, as a single field "5, 5" states two
        // lengths just as two fields do.
        if (std::size_t count = header.count(http::field::content_length);
            count > 1 || (count == 1 && header[http::field::content_length].find(',') !=
                                            boost::beast::string_view::npos)) {
            return Refuse(400, "the request has more than one Content-Length");
        }
        // Exactly one Host is required whatever the HTTP version, so an HTTP/1.0 request without
        // one is refused too.
        if (header.count(http::field::host) != 1) {
            return Refuse(421, header.count(http::field::host) == 0
                                   ? "the request names no Host"
                                   : "the request has more than one Host");
        }
        auto host = header[http::field::host];
        if (!IsServedHost(std::string_view(host.data(), host.size()), _core.port,
                          _core.settings.allowedHosts)) {
            return Refuse(421, "this server does not serve the host " +
                                   std::string(host.data(), host.size()) +
                                   " (loopback names only; see --allow-host)");
        }
        // A request without a body is complete with its header, and there is nothing more to wait
        // for.
        if (_parser->is_done()) return RequestRead();
        if (SameText(std::string_view(header[http::field::expect].data(),
                                      header[http::field::expect].size()),
                     "100-continue")) {
            // The client waits for this before it sends the body; it is never queued behind
            // anything, as nothing else is sent while a request is read.
            _outbox.push_back("HTTP/1.1 100 Continue\r\n\r\n");
            Flush();
        }
        http::async_read(_socket, _buffer, *_parser,
                         [self = shared_from_this()](error_code error, std::size_t) {
                             if (self->_closed) return;
                             if (error) return self->ReadFailed(error);
                             self->RequestRead();
                         });
    }

    // The order of the tests matters: the deadline's cancel ends the read with operation_aborted,
    // which further down means a silent close, so the time-out has to be looked at first.
    void ReadFailed(error_code error) {
        if (_timedOut) {
            return Refuse(408, "the request did not arrive whole within " +
                                   std::to_string(_core.settings.requestDeadline.count()) + " ms");
        }
        if (error == http::error::body_limit) {
            return Refuse(413, "the body is larger than " +
                                   std::to_string(_core.settings.maxBodyBytes) + " bytes");
        }
        // The client went away, before a request or in the middle of one.
        if (error == http::error::end_of_stream || error == asio::error::eof ||
            error == asio::error::connection_reset || error == http::error::partial_message ||
            error == asio::error::operation_aborted) {
            return Close();
        }
        Refuse(400, "the request is not well-formed HTTP (" + error.message() + ")");
    }

    void RequestRead() {
        _timer.cancel();
        // Cancelling cannot take back an expiry that is already queued. The new generation makes
        // ArmTimer's handler ignore it.
        ++_timerGeneration;
        auto message = _parser->release();
        _parser.reset();
        _keepAlive = message.keep_alive();
        IncomingRequest request;
        request.method = std::string(message.method_string());
        std::string_view target(message.target().data(), message.target().size());
        std::size_t question = target.find('?');
        // "/events?limit=5" gives the path "/events" and the query "limit=5", still encoded.
        // Without a '?' the position is npos, and the whole target is the path.
        request.path = std::string(target.substr(0, question));
        if (question != std::string_view::npos) request.query = target.substr(question + 1);
        for (const auto& field : message)
            request.headers.emplace_back(std::string(field.name_string()),
                                         std::string(field.value()));
        request.body = std::move(message.body());
        request.peer = _peer;

        _state = State::Handling;
        ++_requestNumber;
        auto state = std::make_shared<HttpReply::State>();
        state->gate = _core.gate;
        state->loop = &_loop.context;
        // Held weakly, so a reply kept for long does not keep a closed connection alive.
        state->connection = weak_from_this();
        state->request = _requestNumber;
        // This copy lives until the function returns. If the handler neither answered nor kept a
        // copy, its end triggers the 500 of the state's destructor.
        HttpReply reply(std::move(state));
        try {
            // Runs on the loop thread, so until the handler returns, the other connections of this
            // loop wait. Slow work belongs on another thread, with a copy of the reply. If the
            // handler answers and then throws, the answer stands and the 500 below is dropped.
            _core.handler(std::move(request), reply);
        } catch (const std::exception& error) {
            reply.Answer(JsonAnswer(500, ErrorBody(error.what())));
        }
    }

    // Answers the server's own refusal and closes: what follows in the connection cannot be
    // trusted to start a request.
    void Refuse(int status, std::string reason) {
        HttpRefusal refusal;
        refusal.status = status;
        refusal.reason = reason;
        refusal.peer = _peer;
        // The target is copied before the parser is reset, because it points into the parser's
        // header. The path is kept without its query.
        if (_parser) {
            const auto& header = _parser->get();
            std::string_view target(header.target().data(), header.target().size());
            refusal.path = std::string(target.substr(0, target.find('?')));
            auto length = _parser->is_header_done() ? _parser->content_length() : boost::none;
            // The length the client declared, even when the body was not read: a wrong Host with
            // Content-Length 5000 reports 5000. Without a declared length it is the number of
            // bytes now buffered.
            refusal.bytes = length ? *length : _buffer.size();
            _parser.reset();
        }
        ++_timerGeneration;
        _timer.cancel();
        // Told before the answer goes out, so whoever reads the answer finds the refusal counted.
        if (_core.refused) _core.refused(refusal);
        std::string body = ErrorBody(reason);
        _state = State::Handling;
        Send(Head(status, {}, "application/json", body.size(), false) + body, After::Close);
    }

    // Queues one whole answer and gives it a single time limit, which covers the full write and
    // not each part of it. A "100 Continue" still in the outbox goes out first.
    void Send(std::string bytes, After after) {
        _state = State::Writing;
        _outbox.push_back(std::move(bytes));
        ArmTimer(_core.settings.writeTimeout,
                 [](HttpConnection& connection) { connection.Close(); });
        _afterWrite = after;
        Flush();
    }

    void Flush() {
        // Only one write may be under way, as overlapping writes could mix their bytes on the
        // socket. Calls made in the meantime just leave their text queued, and Written goes on
        // with it.
        if (_writing || _outbox.empty() || _closed) return;
        _writing = true;
        // The buffer points into the front string. Adding to the back of a deque does not move its
        // other elements, and the front is popped only in Written, so the text stays valid for the
        // whole write.
        asio::async_write(
            _socket, asio::buffer(_outbox.front()),
            [self = shared_from_this()](error_code error, std::size_t) { self->Written(error); });
    }

    void Written(error_code error) {
        _writing = false;
        if (_closed) return;
        if (error) return Close();
        if (_state == State::Streaming)
            _outboxBytes -= std::min(_outboxBytes, _outbox.front().size());  // the head too
        _outbox.pop_front();
        if (!_outbox.empty()) return Flush();
        // Only in Writing does an empty outbox end the exchange. After a "100 Continue" the body
        // is still being read under its own deadline, and a stream waits for more chunks.
        if (_state != State::Writing) return;
        ++_timerGeneration;
        _timer.cancel();
        if (_afterWrite == After::Close) {
            error_code ignored;
            _socket.shutdown(tcp::socket::shutdown_send, ignored);
            return Close();
        }
        // The next request is read only after this answer is out, so pipelined requests are
        // answered in their order.
        AwaitRequest();
    }

    // While streaming, anything the client sends is ignored; its end closes the stream.
    void WatchForClose() {
        _socket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code error) {
            if (self->_closed) return;
            if (error) return self->Close();
            char scratch[1024];
            error_code readError;
            // Takes the waiting bytes off the socket, or the next wait would fire at once for the
            // same ones. 3000 bytes take three rounds: 1024, 1024 and 952.
            std::size_t n = self->_socket.read_some(asio::buffer(scratch), readError);
            if (readError || n == 0) return self->Close();
            self->WatchForClose();
        });
    }

    template <typename Fn>
    void ArmTimer(std::chrono::milliseconds after, Fn onExpiry) {
        // One timer serves every step, and each arming gets a new number. If the idle wait is 7
        // and the request deadline 8, an idle expiry that was already queued still carries 7 and
        // does nothing.
        std::uint64_t generation = ++_timerGeneration;
        _timer.expires_after(after);
        _timer.async_wait([self = shared_from_this(), generation, onExpiry](error_code error) {
            // A timer that fired as its wait was being ended belongs to a finished step.
            if (error || self->_closed || generation != self->_timerGeneration) return;
            onExpiry(*self);
        });
    }

    static std::string StatusLine(int status) {
        auto reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)));
        return "HTTP/1.1 " + std::to_string(status) + " " +
               std::string(reason.data(), reason.size()) + "\r\n";
    }
    static std::string Fields(const HttpHeaders& headers, const std::string& contentType) {
        std::string fields;
        if (!contentType.empty()) fields += "Content-Type: " + contentType + "\r\n";
        for (const auto& [name, value] : headers) fields += name + ": " + value + "\r\n";
        // The empty line ends the head, so what is sent next is body or chunks.
        return fields + "\r\n";
    }
    static std::string Head(int status, HttpHeaders headers, const std::string& contentType,
                            std::size_t length, bool keepAlive) {
        headers.emplace_back("Content-Length", std::to_string(length));
        if (!keepAlive) headers.emplace_back("Connection", "close");
        return StatusLine(status) + Fields(headers, contentType);
    }

    HttpServer::Core& _core;
    HttpLoop& _loop;
    tcp::socket _socket;
    asio::steady_timer _timer;
    std::uint64_t _timerGeneration = 0;
    std::string _peer;
    boost::beast::flat_buffer _buffer;
    // Holds a value only from ReadRequest until the request is complete or refused.
    std::optional<http::request_parser<http::string_body>> _parser;
    State _state = State::Awaiting;
    bool _timedOut = false;
    bool _keepAlive = true;
    bool _closed = false;
    std::uint64_t _requestNumber = 0;
    std::deque<std::string> _outbox;
    std::size_t _outboxBytes = 0;  // of stream chunks not yet written
    bool _writing = false;
    After _afterWrite = After::ReadNext;
    std::weak_ptr<HttpStream::Shared> _stream;
};

HttpReply::State::~State() {
    if (answered) return;
    // May run on whichever thread drops the last copy. The function takes its own copies of the
    // members, as this object is gone by the time the loop runs it.
    gate->Post(*loop, [connection = connection, request = request] {
        if (auto alive = connection.lock())
            alive->Answer(request,
                          JsonAnswer(500, ErrorBody("the request was dropped unanswered")));
    });
}

void HttpReply::Answer(HttpAnswer answer) const {
    // Test and set in one step, so of several calls, on one thread or many, only the first sends.
    // OpenStream uses the same flag: a request gets an answer or a stream, not both.
    if (_state->answered.exchange(true)) return;
    _state->gate->Post(*_state->loop, [connection = _state->connection, request = _state->request,
                                       answer = std::move(answer)]() mutable {
        if (auto alive = connection.lock()) alive->Answer(request, std::move(answer));
    });
}

// Returns before the head has gone out. The caller may write at once, as chunks wait in the shared
// state until the connection streams.
HttpStream HttpReply::OpenStream(HttpAnswer head) const {
    auto shared = std::make_shared<HttpStream::Shared>();
    shared->gate = _state->gate;
    shared->loop = _state->loop;
    shared->connection = _state->connection;
    if (_state->answered.exchange(true)) {
        shared->open = false;
        return HttpStream(shared);
    }
    _state->gate->Post(*_state->loop,
                       [shared, request = _state->request, head = std::move(head)]() mutable {
                           if (auto alive = shared->connection.lock()) {
                               alive->OpenStream(request, std::move(head), shared);
                           } else {
                               shared->open = false;
                           }
                       });
    return HttpStream(shared);
}

// True means the chunk was queued, not that the client received it. Each chunk is framed with its
// length in hexadecimal on a line of its own, so 26 bytes are announced as "1a".
bool HttpStream::Write(std::string chunk) const {
    if (!_shared->open) return false;
    if (chunk.empty()) return true;  // an empty chunk would end the stream
    // Large enough for the 16 hex digits of a 64-bit size, the line end and the terminating null,
    // 19 characters in all.
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    bool post = false;
    bool behind = false;
    {
        std::lock_guard lock(_shared->mutex);
        // Tested before the chunk is added, so a single large chunk may take pending past the
        // limit, and it is the next write that finds the client behind.
        behind = _shared->pending.size() > MAX_STREAM_BACKLOG;
        if (!behind) {
            // Framed in place: the chunk is copied once, into what waits to go out.
            _shared->pending.append(size).append(chunk).append("\r\n");
            // Posts only if no TakeChunks is on its way. Three writes before the loop gets to run
            // make one post, which takes all three chunks.
            post = !std::exchange(_shared->takePosted, true);
        }
    }
    // A client this far behind is not waited for.
    if (behind) {
        Close();
        return false;
    }
    if (post) {
        _shared->gate->Post(*_shared->loop, [shared = _shared] {
            if (auto alive = shared->connection.lock()) alive->TakeChunks(*shared);
        });
    }
    return true;
}

bool HttpStream::IsOpen() const {
    return _shared->open;
}

void HttpStream::Close() const {
    // Cleared here and not only on the loop, so later writes fail at once. The posted close ends
    // the whole connection, and chunks not yet sent are dropped.
    _shared->open = false;
    _shared->gate->Post(*_shared->loop, [shared = _shared] {
        if (auto alive = shared->connection.lock()) alive->Close();
    });
}

void HttpServer::Core::Accept() {
    // Deals connections out in turn: with three loops they go to 0, 1, 2, 0 and so on. The socket
    // is created on the chosen loop's context, while this handler runs on the first loop.
    HttpLoop& loop = *loops[nextLoop++ % loops.size()];
    acceptor->async_accept(loop.context, [this, &loop](error_code error, tcp::socket socket) {
        if (!acceptor->is_open()) return;
        if (error) {
            // Out of descriptors: the connection waits in the backlog until some are closed.
            if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
                error.value() == ENFILE) {
                acceptPause->expires_after(ACCEPT_PAUSE);
                acceptPause->async_wait([this](error_code waitError) {
                    if (!waitError && acceptor->is_open()) Accept();
                });
                return;
            }
            return Accept();
        }
        // The connection is made on its own loop, since only that thread may touch the loop's map.
        asio::post(loop.context, [this, &loop, socket = std::move(socket)]() mutable {
            // Accepted as the server began to stop: the loop is closing its connections.
            {
                // Once the gate is seen open here, the connection is sure to be closed on stop:
                // the closing task is posted after the gate shuts, and it runs on this same thread
                // after this function, when the connection is in the map.
                std::lock_guard lock(gate->mutex);
                if (!gate->open) return;
            }
            auto connection = std::make_shared<HttpConnection>(*this, loop, std::move(socket));
            loop.connections.emplace(connection.get(), connection);
            connection->Start();
        });
        Accept();
    });
}

HttpServer::HttpServer(HttpServerSettings settings, Handler handler, RefusalObserver refused)
    : _core(std::make_shared<Core>()) {
    _core->settings = std::move(settings);
    _core->handler = std::move(handler);
    _core->refused = std::move(refused);
}

HttpServer::~HttpServer() {
    Stop();
}

// Binds and listens on the calling thread, so a failure is reported at once. A failed start leaves
// no loops, and Stop and After then do nothing.
bool HttpServer::Start(std::string& error) {
    Core& core = *_core;
    int loopThreads = std::max(1, core.settings.loopThreads);
    for (int i = 0; i < loopThreads; ++i) core.loops.push_back(std::make_unique<HttpLoop>());
    asio::io_context& first = core.loops.front()->context;

    error_code failure;
    auto address = asio::ip::make_address(core.settings.bindAddress, failure);
    auto fail = [&](const std::string& what) {
        error = "cannot listen on " + core.settings.bindAddress + ":" +
                std::to_string(core.settings.port) + ": " + what;
        // The acceptor goes first because it uses the context of a loop that the next line
        // destroys.
        core.acceptor.reset();
        core.loops.clear();
        return false;
    };
    if (failure) return fail("not an IP address");
    tcp::endpoint endpoint(address, static_cast<unsigned short>(core.settings.port));
    core.acceptor.emplace(first);
    if (core.acceptor->open(endpoint.protocol(), failure)) return fail(failure.message());
    // Lets a restarted collector take its port back from connections still closing; unlike
    // SO_REUSEPORT it never lets a second server listen beside a running one.
    core.acceptor->set_option(tcp::acceptor::reuse_address(true), failure);
    if (core.acceptor->bind(endpoint, failure)) {
        if (failure == asio::error::address_in_use)
            return fail("the port " + std::to_string(core.settings.port) +
                        " is in use by another program");
        return fail(failure.message() + " (not a local address?)");
    }
    if (core.acceptor->listen(asio::socket_base::max_listen_connections, failure))
        return fail(failure.message());
    // Read back from the socket, so a configured port of 0 gives the one the system chose. It has
    // to be set before requests arrive, as the Host check compares with it.
    core.port = core.acceptor->local_endpoint().port();
    core.acceptPause.emplace(first);
    core.Accept();
    for (auto& loop : core.loops) {
        // Without this guard, run would return at once on a loop that has no connection yet, and
        // its thread would end.
        loop->work.emplace(loop->context.get_executor());
        loop->thread = std::thread([context = &loop->context] { context->run(); });
    }
    return true;
}

// Must not be called on a loop thread, which would then join itself. A second call finds the
// threads already joined and returns.
void HttpServer::Stop() {
    Core& core = *_core;
    if (core.loops.empty() || !core.loops.front()->thread.joinable()) return;
    {
        std::lock_guard lock(core.gate->mutex);
        core.gate->open = false;
    }
    // The acceptor and its timer are used on the first loop, so they are closed there. This posts
    // directly, as the gate is already shut; the reference to core holds because the threads are
    // joined below.
    asio::post(core.loops.front()->context, [&core] {
        error_code ignored;
        core.acceptor->close(ignored);
        core.acceptPause->cancel();
    });
    for (auto& loop : core.loops) {
        asio::post(loop->context, [&loop = *loop] {
            // Close takes each connection out of the map.
            while (!loop.connections.empty()) loop.connections.begin()->second->Close();
            // The waits end with an error, so functions still pending from After are not run.
            // Their handlers run later and find the list already empty.
            for (auto& timer : loop.timers) timer->cancel();
            loop.timers.clear();
            // The loop ends once the aborted waits of the closed connections have run.
            loop.work.reset();
        });
    }
    for (auto& loop : core.loops) loop->thread.join();
}

int HttpServer::Port() const {
    return _core->port;
}

// Runs fn once on the first loop's thread, which also accepts connections, so it should be short.
// Before a start or after a stop the call does nothing.
void HttpServer::After(std::chrono::milliseconds delay, std::function<void()> fn) {
    if (_core->loops.empty()) return;
    HttpLoop& loop = *_core->loops.front();
    _core->gate->Post(loop.context, [&loop, delay, fn = std::move(fn)]() mutable {
        auto timer = std::make_shared<asio::steady_timer>(loop.context, delay);
        loop.timers.push_back(timer);
        timer->async_wait([&loop, timer, fn = std::move(fn)](error_code error) {
            // Removed before fn runs, so the list holds only timers still waiting.
            std::erase(loop.timers, timer);
            if (!error) fn();
        });
    });
}

}  // namespace tether

#pragma once
// Reads the collector's live stream on a thread of its own, as a page would, and lets a test wait
// (with a bound) for a text to arrive in it.
//
// It speaks HTTP over a plain socket rather than through cpp-httplib's client: that library comes
// built without ThreadSanitizer, and two of its clients on separate threads make it report races
// in the library's own first-use statics, which would hide the server's real ones.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace tether::test {

class LiveStream {
  public:
    // keepAll false keeps only the stream's first 64 KiB, for a reader that runs a long time.
    explicit LiveStream(int port, std::string lastEventId = "", bool keepAll = true)
        : _keepAll(keepAll) {
        _thread = std::thread([this, port, lastEventId] { Read(port, lastEventId); });
    }
    ~LiveStream() {
        Close();
        _thread.join();
    }

    // True once the stream holds text (that many times), within a few seconds.
    bool WaitFor(const std::string& text, int times = 1, double seconds = 5.0) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            int found = 0;
            for (auto at = _text.find(text); at != std::string::npos; at = _text.find(text, at + 1))
                ++found;
            return found >= times;
        });
    }
    bool WaitForEnd(double seconds = 5.0) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [&] { return _ended; });
    }
    int Status() {
        std::unique_lock lock(_mutex);
        _changed.wait_for(lock, std::chrono::seconds(5), [&] { return _status != 0 || _ended; });
        return _status;
    }
    std::string Text() {
        std::lock_guard lock(_mutex);
        return _text;
    }
    // The page goes away: its connection is closed.
    void Close() {
        std::lock_guard lock(_mutex);
        _close = true;
    }

  private:
    void Read(int port, const std::string& lastEventId) {
        int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (socket >= 0 &&
            ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            std::string request =
                "GET /live/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n";
            if (!lastEventId.empty()) request += "Last-Event-ID: " + lastEventId + "\r\n";
            request += "\r\n";
            ::send(socket, request.data(), request.size(), MSG_NOSIGNAL);
            char buffer[4096];
            for (;;) {
                {
                    std::lock_guard lock(_mutex);
                    if (_close) break;
                }
                pollfd ready{socket, POLLIN, 0};
                int polled = ::poll(&ready, 1, 20);
                if (polled < 0 && errno != EINTR) break;
                if (polled <= 0) continue;
                ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                std::lock_guard lock(_mutex);
                _raw.append(buffer, static_cast<std::size_t>(got));
                bool done = Decode();
                _changed.notify_all();
                if (done) break;
            }
        }
        if (socket >= 0) ::close(socket);
        std::lock_guard lock(_mutex);
        _ended = true;
        _changed.notify_all();
    }

    void Keep(const std::string& body) {
        if (_keepAll || _text.size() < 65536) _text += body;
    }

    // Moves what has arrived of the answer into _status and _text; true once the answer is whole.
    bool Decode() {
        if (!_headed) {
            auto end = _raw.find("\r\n\r\n");
            if (end == std::string::npos) return false;
            std::string head = _raw.substr(0, end);
            _raw.erase(0, end + 4);
            _headed = true;
            auto space = head.find(' ');
            _status = space == std::string::npos ? -1 : std::atoi(head.c_str() + space + 1);
            for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            _chunked = head.find("transfer-encoding: chunked") != std::string::npos;
            auto length = head.find("content-length:");
            if (length != std::string::npos)
                _remaining = std::strtoll(head.c_str() + length + 15, nullptr, 10);
        }
        if (!_chunked) {
            std::string body = _remaining >= 0 && static_cast<long long>(_raw.size()) > _remaining
                                   ? _raw.substr(0, static_cast<std::size_t>(_remaining))
                                   : _raw;
            _raw.clear();
            Keep(body);
            if (_remaining < 0) return false;
            _remaining -= static_cast<long long>(body.size());
            return _remaining <= 0;
        }
        for (;;) {
            auto line = _raw.find("\r\n");
            if (line == std::string::npos) return false;
            std::size_t size = std::strtoull(_raw.c_str(), nullptr, 16);
            if (size == 0) return true;
            if (_raw.size() < line + 2 + size + 2) return false;
            Keep(_raw.substr(line + 2, size));
            _raw.erase(0, line + 2 + size + 2);
        }
    }

    const bool _keepAll;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::string _raw;   // received, not yet decoded
    std::string _text;  // the answer's body as the page sees it
    bool _headed = false;
    bool _chunked = false;
    long long _remaining = -1;  // body bytes still due when the answer gives its length
    int _status = 0;
    bool _close = false;
    bool _ended = false;
    std::thread _thread;
};

}  // namespace tether::test

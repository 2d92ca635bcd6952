#pragma once
// A raw client connection to a server on loopback, for requests a client library would not
// send: unfinished ones, pipelined ones, malformed headers. Writes bytes as given and reads what
// comes back.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace tether {

class RawConnection {
  public:
    explicit RawConnection(int port) : _socket(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        _connected = connect(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { close(_socket); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool Connected() const { return _connected; }
    bool Send(const std::string& bytes) {
        return send(_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // True once the server has answered or closed, waiting at most waitMs for it.
    bool Answered(int waitMs) {
        pollfd entry{_socket, POLLIN, 0};
        return poll(&entry, 1, waitMs) > 0;
    }
    // Everything until the server closes.
    std::string ReadAll() {
        std::string answer;
        char buffer[1024];
        for (ssize_t n; (n = recv(_socket, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(n));
        return answer;
    }
    // Reads until the text holds `answers` whole answers or the server closes (5 s at most).
    std::string Read(int answers = 1) {
        std::string text;
        char buffer[4096];
        while (Count(text, "HTTP/1.1 ") < answers || !Whole(text)) {
            if (!Answered(5000)) break;
            ssize_t n = recv(_socket, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

    static int Count(const std::string& text, const std::string& what) {
        int count = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }

  private:
    // Whether the last answer's body has arrived, by its Content-Length.
    static bool Whole(const std::string& text) {
        auto head = text.rfind("HTTP/1.1 ");
        auto end = text.find("\r\n\r\n", head);
        if (end == std::string::npos) return false;
        auto length = text.find("Content-Length: ", head);
        if (length == std::string::npos || length > end) return true;
        return text.size() >= end + 4 + std::stoul(text.substr(length + 16));
    }

    int _socket;
    bool _connected = false;
};

}  // namespace tether

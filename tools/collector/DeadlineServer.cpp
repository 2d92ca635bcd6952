#include "collector/DeadlineServer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tether {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks whether the server is stopping.
constexpr std::chrono::milliseconds STOP_CHECK{50};

// Serving threads made as connections need them, never more than the cap; they stay for later
// connections once made.
class GrowingThreadPool : public httplib::TaskQueue {
  public:
    explicit GrowingThreadPool(std::size_t maxThreads) : _maxThreads(maxThreads) {}

    void enqueue(std::function<void()> task) override {
        std::lock_guard lock(_mutex);
        _tasks.push_back(std::move(task));
        if (_tasks.size() > _idle && _threads.size() < _maxThreads)
            _threads.emplace_back([this] { Work(); });
        _wake.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard lock(_mutex);
            _shuttingDown = true;
        }
        _wake.notify_all();
        // No thread is made once shutting down, so the list no longer changes.
        for (std::thread& thread : _threads) thread.join();
    }

  private:
    void Work() {
        std::unique_lock lock(_mutex);
        while (true) {
            ++_idle;
            _wake.wait(lock, [this] { return !_tasks.empty() || _shuttingDown; });
            --_idle;
            if (_tasks.empty()) return;
            std::function<void()> task = std::move(_tasks.front());
            _tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    const std::size_t _maxThreads;
    std::mutex _mutex;  // guards everything below
    std::condition_variable _wake;
    std::deque<std::function<void()>> _tasks;
    std::vector<std::thread> _threads;
    std::size_t _idle = 0;
    bool _shuttingDown = false;
};

// A connection's socket as httplib reads and writes it, with reads bounded by the request's
// deadline as well as by the read timeout of each wait.
class DeadlineStream : public httplib::Stream {
  public:
    DeadlineStream(socket_t socket, Clock::time_point deadline, Clock::duration readTimeout,
                   Clock::duration writeTimeout, std::function<bool()> stopping)
        : _socket(socket),
          _deadline(deadline),
          _readTimeout(readTimeout),
          _writeTimeout(writeTimeout),
          _stopping(std::move(stopping)) {}

    bool DeadlinePassed() const { return _deadlinePassed; }

    bool is_readable() const override {
        Clock::time_point giveUp = std::min(_deadline, Clock::now() + _readTimeout);
        while (true) {
            if (_stopping()) return false;
            Clock::time_point now = Clock::now();
            if (now >= giveUp) {
                if (now >= _deadline) _deadlinePassed = true;
                return false;
            }
            auto wait = std::min<Clock::duration>(giveUp - now, STOP_CHECK);
            pollfd entry{_socket, POLLIN, 0};
            int ready = poll(&entry, 1, WaitMs(wait));
            if (ready != 0) return ready > 0;
        }
    }
    bool is_writable() const override {
        pollfd entry{_socket, POLLOUT, 0};
        return poll(&entry, 1, WaitMs(_writeTimeout)) > 0;
    }
    ssize_t read(char* out, std::size_t size) override {
        if (_bufferStart < _bufferEnd) {
            std::size_t n = std::min(size, _bufferEnd - _bufferStart);
            std::copy_n(_buffer + _bufferStart, n, out);
            _bufferStart += n;
            return static_cast<ssize_t>(n);
        }
        if (!is_readable()) return -1;
        // httplib reads its header lines a byte at a time: fill a buffer instead of making a
        // system call for each.
        if (size >= sizeof _buffer) return recv(_socket, out, size, 0);
        ssize_t n = recv(_socket, _buffer, sizeof _buffer, 0);
        if (n <= 0) return n;
        _bufferStart = 0;
        _bufferEnd = static_cast<std::size_t>(n);
        return read(out, size);
    }
    ssize_t write(const char* data, std::size_t size) override {
        // Whatever httplib would answer a request cut off by its deadline, the answer is a 408.
        if (_deadlinePassed || !is_writable()) return -1;
        return send(_socket, data, size, MSG_NOSIGNAL);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Address(getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Address(getsockname, ip, port);
    }
    socket_t socket() const override { return _socket; }

  private:
    static int WaitMs(Clock::duration wait) {
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        return static_cast<int>(std::max<decltype(ms)>(ms, 0));
    }
    void Address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ip.clear();
        port = 0;
        if (get(_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
        char text[INET6_ADDRSTRLEN] = {};
        if (address.ss_family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
            port = ntohs(v4->sin_port);
        } else if (address.ss_family == AF_INET6) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            port = ntohs(v6->sin6_port);
        }
        ip = text;
    }

    socket_t _socket;
    Clock::time_point _deadline;
    Clock::duration _readTimeout;
    Clock::duration _writeTimeout;
    std::function<bool()> _stopping;
    mutable bool _deadlinePassed = false;
    char _buffer[4096];
    std::size_t _bufferStart = 0;
    std::size_t _bufferEnd = 0;
};

// Waits until the next request's first byte, for at most the keep-alive time.
bool AwaitRequest(socket_t socket, Clock::duration keepAlive,
                  const std::function<bool()>& stopping) {
    Clock::time_point giveUp = Clock::now() + keepAlive;
    while (!stopping() && Clock::now() < giveUp) {
        pollfd entry{socket, POLLIN, 0};
        int ready = poll(&entry, 1, static_cast<int>(STOP_CHECK.count()));
        if (ready != 0) return ready > 0;
    }
    return false;
}

void AnswerTimeout(socket_t socket, std::chrono::milliseconds deadline) {
    std::string body = "{\"error\":\"the request did not arrive whole within " +
                       std::to_string(deadline.count()) + " ms\"}";
    std::string answer =
        "HTTP/1.1 408 Request Timeout\r\nContent-Type: application/json\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    send(socket, answer.data(), answer.size(), MSG_NOSIGNAL);
}

}  // namespace

#if defined(__SANITIZE_THREAD__)
#define TETHER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TETHER_TSAN 1
#endif
#endif
#ifdef TETHER_TSAN
// cpp-httplib comes built without ThreadSanitizer, which then cannot see the guard of a static the
// library makes on first use (its set of request methods) and reports the first reads of it from
// two serving threads as a race. Only the calls the library itself makes are left out: a race in
// our handlers, which it calls, is still reported. The tests read live streams over plain
// sockets, not through the library's client, for the same reason.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libcpp-httplib.so\n";
}
#endif

DeadlineServer::DeadlineServer(ServingSettings settings) : _settings(settings) {
    new_task_queue = [maxThreads = _settings.maxThreads] {
        return new GrowingThreadPool(maxThreads);
    };
}

void DeadlineServer::WidenBacklog() {
    // Listening again on a listening socket only changes its queue length.
    if (!Stopping()) ::listen(svr_sock_, SOMAXCONN);
}

// httplib's own loop over the requests of one connection, with the request deadline and with
// waits that end as soon as the server stops.
bool DeadlineServer::process_and_close_socket(socket_t socket) {
    std::function<bool()> stopping = [this] { return Stopping(); };
    bool served = false;
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
        if (!AwaitRequest(socket, std::chrono::seconds(keep_alive_timeout_sec_), stopping)) break;
        DeadlineStream stream(
            socket, Clock::now() + _settings.requestDeadline,
            std::chrono::seconds(read_timeout_sec_) + std::chrono::microseconds(read_timeout_usec_),
            std::chrono::seconds(write_timeout_sec_) +
                std::chrono::microseconds(write_timeout_usec_),
            stopping);
        bool closed = false;
        served = process_request(stream, left == 1, closed, nullptr);
        if (stream.DeadlinePassed()) {
            AnswerTimeout(socket, _settings.requestDeadline);
            break;
        }
        if (!served || closed) break;
    }
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    return served;
}

}  // namespace tether

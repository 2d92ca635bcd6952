#pragma once
// Reads the collector's live stream on a thread of its own, as a page would, and lets a test wait
// (with a bound) for a text to arrive in it.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tether::test {

class LiveStream {
  public:
    // keepAll false keeps only the stream's first 64 KiB, for a reader that runs a long time.
    explicit LiveStream(int port, std::string lastEventId = "", bool keepAll = true) {
        _thread = std::thread([this, port, lastEventId, keepAll] {
            httplib::Client client("127.0.0.1", port);
            {
                std::lock_guard lock(_mutex);
                _client = &client;
            }
            httplib::Headers headers;
            if (!lastEventId.empty()) headers.emplace("Last-Event-ID", lastEventId);
            auto result = client.Get(
                "/live/stream", headers,
                [this](const httplib::Response& response) {
                    std::lock_guard lock(_mutex);
                    _status = response.status;
                    _changed.notify_all();
                    return true;
                },
                [this, keepAll](const char* data, std::size_t length) {
                    std::lock_guard lock(_mutex);
                    if (keepAll || _text.size() < 65536) _text.append(data, length);
                    _changed.notify_all();
                    return !_close;
                });
            std::lock_guard lock(_mutex);
            _client = nullptr;
            if (result && _status == 0) _status = result->status;
            if (result) _text += result->body;
            _ended = true;
            _changed.notify_all();
        });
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
        return _changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return _ended; });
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
        if (_client) _client->stop();
    }

  private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::string _text;
    int _status = 0;
    bool _close = false;
    bool _ended = false;
    httplib::Client* _client = nullptr;  // while the thread reads
    std::thread _thread;
};

}  // namespace tether::test

#pragma once
// The collector's live event view: GET / serves a page (its script and style under /live/) that
// shows events as they are stored; GET /live/stream pushes each stored event, checked against the
// event line format, and the counters to that page as server-sent events; GET and POST /faults
// show and change the fault injection.
//
// Threads: Publish runs on the collector's serving threads, each stream on one of them too. A
// stream holds its serving thread while it is open, so streams are bounded (an extra one gets
// 503), they send a keep-alive comment when quiet (which is also how a closed page is noticed),
// and Stop ends every stream at once, before the server waits for its threads. The collector owns
// the live view and outlives it; _mutex guards everything below it.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
class Server;
class DataSink;
}  // namespace httplib

namespace tether {

class Collector;

struct LiveViewSettings {
    int maxStreams = 4;              // pages open at once; each holds one serving thread
    double keepAliveSeconds = 15.0;  // a quiet stream sends a comment this often
    std::size_t backlog = 1000;      // latest events a page gets when it opens
};

class LiveView {
  public:
    LiveView(Collector& collector, LiveViewSettings settings);

    // Adds the page's routes; before the server listens.
    void Mount(httplib::Server& server);
    // The exact texts of events stored for the first time, received at receivedAtMs (Unix ms).
    void Publish(const std::vector<std::string>& lines, std::int64_t receivedAtMs);
    // The same, with each line's name and type already read (by the collector, which has them).
    struct Line {
        std::string line, name, type;
    };
    void Publish(std::vector<Line> lines, std::int64_t receivedAtMs);
    // Ends every stream and refuses new ones.
    void Stop();
    // The methods a path of the live view answers ("GET", "GET, POST"), or null.
    static const char* AllowedMethods(const std::string& path);

    // Seconds of events per second that the page plots.
    static constexpr int RATE_SECONDS = 300;

  private:
    struct Stream {
        std::int64_t lastSeq = 0;
        std::int64_t statsVersion = -1;
        bool greeted = false;
    };
    // A stored event; its message is made by the first stream that sends it, off the push.
    struct Held {
        std::int64_t seq;
        std::int64_t receivedAtMs;
        std::string line;
        mutable std::once_flag made;
        mutable std::string message;  // the server-sent event
        const std::string& Message() const;
    };

    bool Pump(Stream& stream, httplib::DataSink& sink);
    std::string StatsMessage() const;  // under _mutex
    // Applies a POST /faults body; an error message, or empty.
    std::string ChangeFaults(const std::string& body);

    Collector& _collector;
    const LiveViewSettings _settings;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    bool _stopping = false;
    int _streams = 0;
    std::int64_t _lastSeq = 0;
    std::int64_t _statsVersion = 0;
    std::deque<std::shared_ptr<const Held>> _held;
    std::int64_t _total = 0;
    std::map<std::string, std::int64_t> _byName;
    std::map<std::string, std::int64_t> _byType;
    std::array<std::int64_t, RATE_SECONDS> _perSecond{};
    std::array<std::int64_t, RATE_SECONDS> _perSecondAt{};  // the Unix second each slot counts
    std::string _faults;  // as JSON; the page is the only one that changes them while serving
};

}  // namespace tether

#pragma once
// The collector's live event view: GET / serves a page (its script and style under /live/) that
// shows events as they are stored; GET /live/stream pushes each stored event, checked against the
// event line format, and the counters to that page as server-sent events; GET and POST /faults
// show and change the fault injection.
//
// The page lists failed and refused uploads beside the events (GET /live/stream sends each as a
// "failed" event). GET /live/events?before=ID&count=N gives the N events stored before the one
// with that id, read from whichever store the collector runs, for the page's older events.
//
// Threads: Serve and PublishFailure run on the server's loop threads, Publish on the store's
// writers, Preload on the collector's starter. One pusher thread of the live view's own writes
// to every open stream: what was stored since its last write, and a keep-alive comment when it
// is quiet. Streams are bounded (an extra one gets 503), and Stop ends every stream at once. A
// reader thread of its own answers the reads of older events, one at a time, so that no loop
// thread waits for the store. The collector owns the live view and outlives it; _mutex guards
// everything below it.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "collector/EventStore.h"
#include "collector/HttpServer.h"

namespace tether {

class Collector;

// An upload that was not stored: refused (400, 405, 408, 413, 415, 421) or failed (503).
struct FailedUpload {
    int status = 0;
    std::string reason;       // the answer's error message
    std::uint64_t bytes = 0;  // of the body (as announced, for a body too large to read)
    std::string from;         // the client's address and port
    std::int64_t atMs = 0;    // when it was answered, Unix ms
};

struct LiveViewSettings {
    int maxStreams = 4;                // pages open at once; each holds one serving thread
    double keepAliveSeconds = 15.0;    // a quiet stream sends a comment this often
    std::size_t backlog = 1000;        // latest events a page gets when it opens
    std::size_t failureBacklog = 200;  // latest failed uploads a page gets when it opens
};

class LiveView {
  public:
    LiveView(Collector& collector, LiveViewSettings settings);

    // Answers a request for one of the page's routes (false for any other path or method).
    bool Serve(const IncomingRequest& request, const HttpReply& reply);
    // The exact texts of events stored for the first time, received at receivedAtMs (Unix ms),
    // with each line's name and type as the collector read them.
    struct Line {
        std::string line, name, type;
    };
    void Publish(std::vector<Line> lines, std::int64_t receivedAtMs);
    // Events the store held before the collector started, oldest first: shown, but not counted
    // among the events since the start.
    void Preload(const std::vector<StoredEvent>& events);
    void PublishFailure(FailedUpload failure);
    // Ends every stream and refuses new ones.
    void Stop();
    // The methods a path of the live view answers ("GET", "GET, POST"), or null.
    static const char* AllowedMethods(const std::string& path);

    // Seconds of events per second that the page plots.
    static constexpr int RATE_SECONDS = 300;

  private:
    struct Stream {
        explicit Stream(HttpStream stream) : out(std::move(stream)) {}
        HttpStream out;
        std::int64_t lastSeq = 0;
        std::int64_t lastFailureSeq = 0;
        std::int64_t statsVersion = -1;
        bool greeted = false;
        std::chrono::steady_clock::time_point lastWrite{};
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

    void Hold(std::string line, std::int64_t receivedAtMs);  // under _mutex
    void OpenStream(const IncomingRequest& request, const HttpReply& reply);
    void AskOlder(const IncomingRequest& request, const HttpReply& reply);
    // The reader thread's loop.
    void ReadOlder();
    // The pusher thread's loop.
    void Push();
    // What the stream has not had yet; under _mutex, which it lets go of while it writes.
    void Pump(Stream& stream, std::unique_lock<std::mutex>& lock);
    std::string StatsMessage();   // under _mutex
    const std::string& Faults();  // as JSON; under _mutex
    // Applies a POST /faults body; an error message, or empty.
    std::string ChangeFaults(const std::string& body);

    Collector& _collector;
    const LiveViewSettings _settings;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    bool _stopping = false;
    std::vector<std::unique_ptr<Stream>> _streams;
    std::thread _pusher;  // made with the first stream
    struct OlderRead {
        std::string before;  // the id of the page's oldest event
        std::size_t count;
        HttpReply reply;
    };
    std::deque<OlderRead> _olderReads;
    std::condition_variable _olderAsked;
    std::thread _olderReader;  // made with the first read
    std::int64_t _lastSeq = 0;
    std::int64_t _statsVersion = 0;
    std::deque<std::shared_ptr<const Held>> _held;
    std::int64_t _failureSeq = 0;                                // failed uploads so far
    std::deque<std::pair<std::int64_t, std::string>> _failures;  // seq and message, latest only
    std::int64_t _total = 0;
    std::map<std::string, std::int64_t> _byName;
    std::map<std::string, std::int64_t> _byType;
    std::array<std::int64_t, RATE_SECONDS> _perSecond{};
    std::array<std::int64_t, RATE_SECONDS> _perSecondAt{};  // the Unix second each slot counts
    std::string _faults;  // as JSON; the page is the only one that changes them while serving
};

}  // namespace tether

/*
 * Routes requests to the page's assets, the event stream, the reads of older events and the fault
 * settings, and fans stored events out to the open streams. Publish, Preload and PublishFailure
 * append to bounded queues and counters under _mutex, raise sequence or version numbers and wake
 * the pusher. Pump then compares those numbers with the ones each stream keeps and sends the
 * difference. Checking event lines and reading the store happen with _mutex released, on the
 * pusher or the reader thread. Both threads start on first use and end once Stop has set
 * _stopping.
 */
#include "collector/LiveView.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>

#include "collector/Collector.h"
#include "collector/EventLineCheck.h"
#include "collector/JsonAnswers.h"
#include "collector/LiveViewAssets.h"
#include "json/ParseJson.h"

namespace tether {

namespace {

using json = nlohmann::json;

// Ten minutes, the longest delay ChangeFaults accepts.
constexpr int MAX_DELAY_MS = 600'000;
// Older events a page may ask for at once, and reads that may wait.
constexpr std::size_t MAX_OLDER = 1000;
// The reader takes a read off the queue before it works on it, so the one in progress does not
// count against this bound.
constexpr std::size_t MAX_OLDER_READS = 16;

// Wall-clock time, because StatsMessage compares it with the seconds Publish derives from
// receivedAtMs; the steady clock used for keep-alives has no such relation to Unix time.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The page shows text that arrived from outside; it only ever sets it as text, and the policy
// keeps anything else from running even if that slipped.
void SetPageHeaders(HttpAnswer& answer) {
    answer.headers.emplace_back("Content-Security-Policy",
                                "default-src 'none'; script-src 'self'; style-src 'self'; "
                                "connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
    // nosniff makes the browser keep to the declared content type, and no-cache makes it check
    // with the server before it reuses a stored copy.
    answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
    answer.headers.emplace_back("Cache-Control", "no-cache");
}

// The data of one stored event's message: what the page lists, the whole line, and its problems.
std::string EventData(const std::string& line, const EventLineReport& report,
                      std::int64_t receivedAtMs) {
    // The dump is compact and escapes line breaks inside strings, so the result is always a single
    // line. Held::Message relies on that: a raw line break would end the data field of a
    // server-sent event.
    json problems = json::array();
    for (const EventLineProblem& problem : report.problems)
        problems.push_back({{"key", problem.key}, {"message", problem.message}});
    json members = json::array();
    for (const EventLineMember& member : report.members)
        members.push_back({{"key", member.key}, {"value", member.value}});
    json data{{"receivedAt", receivedAtMs},
              {"id", report.Text("id")},
              {"name", report.Text("name")},
              {"type", report.Text("type")},
              {"userId", report.Text("user_id")},
              {"sessionId", report.Text("session_id")},
              {"createdAt", report.Text("created_at")},
              {"line", line},
              {"members", std::move(members)},
              {"problems", std::move(problems)}};
    // Invalid UTF-8 in a line is shown replaced, never dropped with the event.
    return data.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

LiveView::LiveView(Collector& collector, LiveViewSettings settings)
    : _collector(collector), _settings(settings) {}

// True means the reply has been answered or handed on to a stream or the reader's queue; false
// leaves it untouched for the caller. The path carries no query, so plain comparison is enough.
bool LiveView::Serve(const IncomingRequest& request, const HttpReply& reply) {
    const std::string& path = request.path;
    if (request.method == "GET") {
        for (const LiveViewAsset& asset : LiveViewAssets()) {
            if (path != asset.path) continue;
            HttpAnswer answer{200, asset.contentType, std::string(asset.body), {}};
            SetPageHeaders(answer);
            reply.Answer(std::move(answer));
            return true;
        }
        if (path == "/live/stream") {
            OpenStream(request, reply);
            return true;
        }
        if (path == "/live/events") {
            AskOlder(request, reply);
            return true;
        }
        if (path == "/faults") {
            // Faults returns a reference to a guarded member, so the lock must last until
            // JsonAnswer has taken its copy.
            std::lock_guard lock(_mutex);
            reply.Answer(JsonAnswer(200, Faults()));
            return true;
        }
    }
    if (request.method == "POST" && path == "/faults") {
        // Only a JSON body: a page of another site cannot send one here without asking first.
        if (!IsJsonContentType(request.Header("Content-Type"))) {
            reply.Answer(JsonAnswer(415, ErrorBody("Content-Type must be application/json")));
        } else if (std::string error = ChangeFaults(request.body); !error.empty()) {
            reply.Answer(JsonAnswer(400, ErrorBody(error)));
        } else {
            // Taken only after ChangeFaults has returned, since that locks _mutex itself and the
            // mutex is not recursive.
            std::lock_guard lock(_mutex);
            reply.Answer(JsonAnswer(200, Faults()));
        }
        return true;
    }
    return false;
}

// Registers the stream and leaves all writing to the pusher, even the greeting. The new stream's
// statsVersion of -1 differs from any real version, so its first Pump also sends the counts.
void LiveView::OpenStream(const IncomingRequest& request, const HttpReply& reply) {
    // A page that reconnects names the last event it has; it gets only the newer ones.
    std::int64_t lastSeq = 0;
    std::string lastId = request.Header("Last-Event-ID");
    if (lastId.empty()) lastId = request.Param("after");
    if (!lastId.empty()) {
        try {
            // An id that is no number, or too large for one, counts as 0, which gives the page the
            // whole backlog as if it were new.
            lastSeq = std::stoll(lastId);
        } catch (const std::exception&) {
            lastSeq = 0;
        }
    }
    std::lock_guard lock(_mutex);
    // _stopping is tested under the same lock that Stop sets it under, so no stream is added and
    // no pusher started after Stop has begun.
    if (_stopping || static_cast<int>(_streams.size()) >= _settings.maxStreams) {
        HttpAnswer answer = JsonAnswer(
            503, ErrorBody("too many live views open (" + std::to_string(_settings.maxStreams) +
                           "); close one and reload"));
        answer.headers.emplace_back("Retry-After", "10");
        reply.Answer(std::move(answer));
        return;
    }
    auto stream = std::make_unique<Stream>(
        reply.OpenStream({200, "text/event-stream", "", {{"Cache-Control", "no-store"}}}));
    stream->lastSeq = lastSeq;
    _streams.push_back(std::move(stream));
    // The thread stays joinable when the last stream goes away, so it is created once and reused.
    // It cannot look at the list before this method releases _mutex.
    if (!_pusher.joinable()) _pusher = std::thread([this] { Push(); });
    _changed.notify_all();
}

// Validates the request on the loop thread and queues it for ReadOlder. The reply is kept with the
// read and answered from the reader thread.
void LiveView::AskOlder(const IncomingRequest& request, const HttpReply& reply) {
    std::string before = request.Param("before");
    std::string asked = request.Param("count");
    std::size_t count = 100;
    if (!asked.empty()) {
        // The whole text must be a number: "10x" stops short of the end, and "-5" and an
        // overflowing value fail to parse. Each of these, like 0 or 1001, ends up as count 0,
        // which marks the request as bad below.
        auto [end, failed] = std::from_chars(asked.data(), asked.data() + asked.size(), count);
        if (failed != std::errc() || end != asked.data() + asked.size() || count < 1 ||
            count > MAX_OLDER) {
            count = 0;
        }
    }
    if (before.empty() || count == 0) {
        reply.Answer(JsonAnswer(
            400, ErrorBody("ask with before=ID (the oldest event the page has) and count=N (1 to " +
                           std::to_string(MAX_OLDER) + ")")));
        return;
    }
    std::lock_guard lock(_mutex);
    if (_stopping || _olderReads.size() >= MAX_OLDER_READS) {
        reply.Answer(JsonAnswer(503, ErrorBody("too many reads of older events at once")));
        return;
    }
    _olderReads.push_back({std::move(before), count, reply});
    if (!_olderReader.joinable()) _olderReader = std::thread([this] { ReadOlder(); });
    _olderAsked.notify_one();
}

// Takes one read at a time and releases _mutex while the store works, so publishing and streaming
// go on meanwhile. A read already begun when Stop is called is still answered in full; those
// waiting get a 503.
void LiveView::ReadOlder() {
    std::unique_lock lock(_mutex);
    while (true) {
        _olderAsked.wait(lock, [&] { return _stopping || !_olderReads.empty(); });
        if (_stopping) break;
        OlderRead read = std::move(_olderReads.front());
        _olderReads.pop_front();
        lock.unlock();
        // EventData returns finished JSON text, so the array is joined by hand instead of being
        // parsed and dumped again.
        std::string body = "{\"events\":[";
        bool first = true;
        for (const StoredEvent& event : _collector.EventsBefore(read.before, read.count)) {
            if (!first) body += ',';
            first = false;
            body += EventData(event.json, CheckEventLine(event.json), event.receivedAtMs);
        }
        body += "]}";
        read.reply.Answer(JsonAnswer(200, std::move(body)));
        lock.lock();
    }
    for (OlderRead& read : _olderReads)
        read.reply.Answer(JsonAnswer(503, ErrorBody("the collector is stopping")));
    _olderReads.clear();
}

// The text is built from the collector's settings on first use and kept; ChangeFaults replaces it.
// Callers hold _mutex for as long as they use the reference.
const std::string& LiveView::Faults() {
    if (_faults.empty()) {
        CollectorSettings current = _collector.Settings();
        _faults = json{{"failRate", current.failRate},
                       {"delayMs", current.delayMs},
                       {"delayRate", current.delayRate}}
                      .dump();
    }
    return _faults;
}

// Every key is checked before anything is applied, so a body with one bad value changes nothing.
// Settings the body leaves out keep their current value: {"delayMs": 500} leaves both rates alone.
// Must be called without _mutex, which it takes at the end.
std::string LiveView::ChangeFaults(const std::string& body) {
    json change;
    if (!ParseJson(body, change) || !change.is_object())
        return "the body must be a JSON object such as {\"failRate\": 0.2, \"delayMs\": 500}";
    CollectorSettings current = _collector.Settings();
    double failRate = current.failRate, delayRate = current.delayRate;
    int delayMs = current.delayMs;
    for (const auto& [key, value] : change.items()) {
        if (key == "failRate" || key == "delayRate") {
            if (!value.is_number() || value.get<double>() < 0.0 || value.get<double>() > 1.0)
                return key + " must be a number from 0 to 1";
            (key == "failRate" ? failRate : delayRate) = value.get<double>();
        } else if (key == "delayMs") {
            // A value written as 500.0 is refused too, since JSON parsing makes it a
            // floating-point number. The range is checked in 64 bits, before the narrowing to int
            // below.
            if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
                value.get<std::int64_t>() > MAX_DELAY_MS)
                return "delayMs must be a whole number of milliseconds from 0 to " +
                       std::to_string(MAX_DELAY_MS);
            delayMs = value.get<int>();
        } else {
            return "unknown setting \"" + key + "\" (failRate, delayMs, delayRate)";
        }
    }
    _collector.SetFailRate(failRate);
    _collector.SetDelay(delayMs, delayRate);
    std::lock_guard lock(_mutex);
    _faults = json{{"failRate", failRate}, {"delayMs", delayMs}, {"delayRate", delayRate}}.dump();
    // The faults travel in the stats message, so a new version is what makes the pusher send the
    // change to every open page.
    ++_statsVersion;
    _changed.notify_all();
    return {};
}

void LiveView::Publish(std::vector<Line> counted, std::int64_t receivedAtMs) {
    // Only the counters are fed here; the check waits for a page that shows the event.
    std::lock_guard lock(_mutex);
    std::int64_t second = receivedAtMs / 1000;
    // The slots form a ring over the last RATE_SECONDS seconds. Second 1000 uses slot 100 and so
    // does second 1300; the stamp in _perSecondAt tells them apart, and the old count is cleared
    // when the slot is taken over.
    std::size_t slot = static_cast<std::size_t>(second % RATE_SECONDS);
    if (_perSecondAt[slot] != second) {
        _perSecondAt[slot] = second;
        _perSecond[slot] = 0;
    }
    for (Line& event : counted) {
        ++_total;
        ++_byName[event.name];
        ++_byType[event.type];
        ++_perSecond[slot];
        Hold(std::move(event.line), receivedAtMs);
    }
    ++_statsVersion;
    _changed.notify_all();
}

// Goes through Hold alone, so these events get sequence numbers and reach the pages while the
// totals and the per-second counts stay as they were.
void LiveView::Preload(const std::vector<StoredEvent>& events) {
    std::lock_guard lock(_mutex);
    for (const StoredEvent& event : events) Hold(event.json, event.receivedAtMs);
    ++_statsVersion;
    _changed.notify_all();
}

// Sequence numbers rise by one and are never reused, so _held stays sorted by them. With a backlog
// of 1000, the 1001st event pushes out number 1. A stream that is sending the dropped event keeps
// it alive through its own shared pointer.
void LiveView::Hold(std::string line, std::int64_t receivedAtMs) {
    auto held = std::make_shared<Held>();
    held->seq = ++_lastSeq;
    held->receivedAtMs = receivedAtMs;
    held->line = std::move(line);
    _held.push_back(std::move(held));
    if (_held.size() > _settings.backlog) _held.pop_front();
}

// The number is given under the lock so that _failures stays in order. The message has no id
// field: the browser's Last-Event-ID must go on naming a stored event. A page that reconnects
// therefore gets all the failures still held again.
void LiveView::PublishFailure(FailedUpload failure) {
    json data{{"status", failure.status},
              {"reason", failure.reason},
              {"bytes", failure.bytes},
              {"from", failure.from},
              {"at", failure.atMs}};
    std::lock_guard lock(_mutex);
    data["seq"] = ++_failureSeq;
    _failures.emplace_back(_failureSeq,
                           "event: failed\ndata: " +
                               data.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n");
    if (_failures.size() > _settings.failureBacklog) _failures.pop_front();
    ++_statsVersion;
    _changed.notify_all();
}

const std::string& LiveView::Held::Message() const {
    // Runs once however many streams show the event. The members it fills are mutable because the
    // streams share the event as const.
    std::call_once(made, [this] {
        message = "event: stored\nid: " + std::to_string(seq) +
                  "\ndata: " + EventData(line, CheckEventLine(line), receivedAtMs) + "\n\n";
    });
    return message;
}

// Lists RATE_SECONDS counts, oldest first, ending with the current second. A slot whose stamp is
// not the second asked for holds an older count and is given as 0, which is how seconds without
// events appear.
std::string LiveView::StatsMessage() {
    std::int64_t now = NowMs();
    std::int64_t second = now / 1000;
    json perSecond = json::array();
    for (std::int64_t at = second - RATE_SECONDS + 1; at <= second; ++at) {
        std::size_t slot = static_cast<std::size_t>(at % RATE_SECONDS);
        perSecond.push_back(_perSecondAt[slot] == at ? _perSecond[slot] : 0);
    }
    json stats{{"now", now},
               {"total", _total},
               {"failed", _failureSeq},
               {"byName", _byName},
               {"byType", _byType},
               {"perSecond", perSecond},
               {"faults", json::parse(Faults())}};
    return "event: stats\ndata: " + stats.dump(-1, ' ', false, json::error_handler_t::replace) +
           "\n\n";
}

// Goes round all streams, then sleeps until one of them has something to get. It is the only place
// that removes streams, and on the way out it closes those that remain.
void LiveView::Push() {
    using Clock = std::chrono::steady_clock;
    auto keepAlive = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(_settings.keepAliveSeconds));
    std::unique_lock lock(_mutex);
    while (!_stopping) {
        for (std::size_t i = 0; i < _streams.size() && !_stopping;) {
            // The stream stays in the list while it is written without the lock: only this
            // thread takes streams out of it.
            Stream& stream = *_streams[i];
            // Pump releases the lock while it writes, and OpenStream may then grow _streams. The
            // reference stays valid because the vector holds pointers, but the index and the size
            // must be read anew, as the loop does.
            Pump(stream, lock);
            if (stream.out.IsOpen()) {
                ++i;
            } else {
                // The next stream moves into position i, so i is not advanced.
                _streams.erase(_streams.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        if (_stopping) break;
        // Woken by a stored event, a change of the counts or settings, a new page, or the
        // quietest stream's keep-alive.
        Clock::time_point wake = Clock::now() + keepAlive;
        for (const auto& stream : _streams) wake = std::min(wake, stream->lastWrite + keepAlive);
        // These are the same numbers Pump compares; anything new that Pump sends needs its
        // condition here, or it waits for the keep-alive. Reaching the wake time also leads back
        // to the loop, where Pump sends the comment.
        _changed.wait_until(lock, wake, [&] {
            if (_stopping) return true;
            for (const auto& stream : _streams) {
                if (!stream->greeted || _lastSeq > stream->lastSeq ||
                    _failureSeq > stream->lastFailureSeq || _statsVersion != stream->statsVersion ||
                    !stream->out.IsOpen())
                    return true;
            }
            return false;
        });
    }
    for (const auto& stream : _streams) stream->out.Close();
    _streams.clear();
}

void LiveView::Pump(Stream& stream, std::unique_lock<std::mutex>& lock) {
    std::string out;
    if (!stream.greeted) {
        // How long the browser waits before it reconnects a dropped stream.
        out = "retry: 2000\n\n";
        stream.greeted = true;
    }
    // A page that lags behind the backlog misses the oldest events; it still gets the counts.
    auto first = std::find_if(_held.begin(), _held.end(),
                              [&](const auto& held) { return held->seq > stream.lastSeq; });
    // Copies pointers only, which keeps the events alive if Hold drops them from the backlog
    // during the write.
    std::vector<std::shared_ptr<const Held>> events(first, _held.end());
    // Moved on before the lock is released: an event stored during the write gets a higher number
    // and goes out on the next round, neither lost nor sent twice.
    stream.lastSeq = _lastSeq;
    for (const auto& [seq, message] : _failures) {
        if (seq > stream.lastFailureSeq) out += message;
    }
    stream.lastFailureSeq = _failureSeq;
    std::string stats;
    if (stream.statsVersion != _statsVersion) {
        stream.statsVersion = _statsVersion;
        stats = StatsMessage();
    }
    auto now = std::chrono::steady_clock::now();
    bool quiet = events.empty() && stats.empty() && out.empty();  // out: greeting, failures
    // A wake for one stream visits them all, so a stream with nothing new returns here until its
    // own interval has passed. With 15 seconds, one last written 6 seconds ago is skipped.
    if (quiet && now - stream.lastWrite < std::chrono::duration<double>(_settings.keepAliveSeconds))
        return;
    // Checked and written out without the lock, once for every page that shows them; the
    // counts come after the events, so they never run ahead of the list.
    lock.unlock();
    for (const auto& held : events) out += held->Message();
    out += stats;
    if (out.empty()) out = ": keep-alive\n\n";
    stream.out.Write(std::move(out));
    lock.lock();
    stream.lastWrite = now;
}

// The flag is set under the lock so that neither thread can miss it between testing its condition
// and going to sleep. The joins come after the lock is released, since both threads need it to
// finish. A second call finds nothing left to join.
void LiveView::Stop() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _changed.notify_all();
    _olderAsked.notify_all();
    if (_pusher.joinable()) _pusher.join();
    if (_olderReader.joinable()) _olderReader.join();
}

// Must be kept in step with the routes in Serve. Null means that the path does not belong to the
// live view at all.
const char* LiveView::AllowedMethods(const std::string& path) {
    if (path == "/faults") return "GET, POST";
    if (path == "/live/stream" || path == "/live/events") return "GET";
    for (const LiveViewAsset& asset : LiveViewAssets()) {
        if (path == asset.path) return "GET";
    }
    return nullptr;
}

}  // namespace tether

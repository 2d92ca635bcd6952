#include "collector/Collector.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "collector/JsonAnswers.h"
#include "collector/StoreWriter.h"
#include "collector/UploadReader.h"

namespace tether {

namespace {

std::string HostInUrl(const std::string& address) {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// The methods each path serves, for the 405 answers and their Allow header.
const char* AllowedMethods(const std::string& path) {
    if (path == Collector::PATH) return "POST";
    if (path == "/stats") return "GET";
    return LiveView::AllowedMethods(path);
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The message of a JSON error body.
std::string ErrorOf(const std::string& body) {
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_object() && json.contains("error") && json["error"].is_string())
        return json["error"].get<std::string>();
    return body;
}

}  // namespace

Collector::Collector(CollectorSettings settings)
    : _settings(std::move(settings)), _random(_settings.seed) {}

Collector::~Collector() {
    Stop();
}

bool Collector::Start(std::string& error) {
    _store = MakeEventStore(
        {_settings.storeUrl, _settings.databasePath, _settings.storeUser, _settings.storePassword},
        error);
    if (!_store || !_store->Open(error)) return false;
    // The page opens on what the store already holds, whichever store it is.
    _liveView.Preload(_store->Latest(_settings.liveView.backlog));
    _writer = std::make_unique<StoreWriter>(
        *_store, StoreWriterLimits{},
        [this](std::span<IngestBatch* const> group, int commits) { GroupStored(group, commits); },
        [this](std::span<IngestBatch* const> group) { GroupAnswered(group); });
    _writer->Start();

    HttpServerSettings serving;
    serving.bindAddress = _settings.bindAddress;
    serving.port = _settings.port;
    serving.requestDeadline = std::chrono::milliseconds(_settings.requestDeadlineMs);
    serving.maxBodyBytes = _settings.maxBodyBytes;
    serving.allowedHosts = _settings.allowedHosts;
    serving.loopThreads = _settings.loopThreads;
    _server = std::make_unique<HttpServer>(
        serving,
        [this](IncomingRequest request, HttpReply reply) { Serve(std::move(request), reply); },
        [this](const HttpRefusal& refusal) {
            // A body over the limit never reaches the handler; it is still an upload refused.
            if (refusal.path == PATH && refusal.status == 413) {
                std::lock_guard lock(_mutex);
                ++_stats.requests;
                ++_stats.rejected;
            }
            // Uploads, and requests cut off before they said what they were.
            if (refusal.path == PATH || refusal.path.empty()) {
                _liveView.PublishFailure(
                    {refusal.status, refusal.reason, refusal.bytes, refusal.peer, NowMs()});
            }
        });
    std::string serveError;
    if (!_server->Start(serveError)) {
        error = "collector: " + serveError;
        return false;
    }
    return true;
}

void Collector::Stop() {
    // The pages' streams first, then the connections; a batch still being stored is answered
    // into a closed connection.
    _liveView.Stop();
    if (_server) _server->Stop();
    // Every batch handed in is answered: the writer stores what is queued before it ends.
    if (_writer) _writer->Stop();
}

void Collector::Serve(IncomingRequest request, HttpReply reply) {
    const std::string& path = request.path;
    if (path == PATH && request.method == "POST") return HandlePush(std::move(request), reply);
    if (path == "/stats" && request.method == "GET") {
        CollectorStats stats = Stats();
        nlohmann::json json{{"requests", stats.requests},
                            {"batchesAccepted", stats.batchesAccepted},
                            {"eventsAccepted", stats.eventsAccepted},
                            {"duplicates", stats.duplicates},
                            {"rejected", stats.rejected},
                            {"injectedFailures", stats.injectedFailures},
                            {"storageFailures", stats.storageFailures},
                            {"commits", stats.commits}};
        return reply.Answer(JsonAnswer(200, json.dump()));
    }
    if (_liveView.Serve(request, reply)) return;
    // Every error answer carries a JSON body; a known path asked with the wrong method is a 405.
    if (const char* allowed = AllowedMethods(path)) {
        std::string message = request.method + " is not allowed on " + path + "; use " + allowed;
        if (path == PATH) {
            {
                std::lock_guard lock(_mutex);
                ++_stats.requests;
                ++_stats.rejected;
            }
            _liveView.PublishFailure({405, message, request.body.size(), request.peer, NowMs()});
        }
        HttpAnswer answer = JsonAnswer(405, ErrorBody(message));
        answer.headers.emplace_back("Allow", allowed);
        return reply.Answer(std::move(answer));
    }
    reply.Answer(JsonAnswer(404, ErrorBody("nothing is served at " + path)));
}

void Collector::HandlePush(IncomingRequest request, HttpReply reply) {
    int delayMs = 0;
    bool fail = false;
    {
        std::lock_guard lock(_mutex);
        ++_stats.requests;
        if (_settings.delayMs > 0 && Roll(_settings.delayRate)) delayMs = _settings.delayMs;
        fail = Roll(_settings.failRate);
        if (fail) ++_stats.injectedFailures;
    }
    // The delay is the collector's own behaviour (a slow gateway): a timer, not a loop thread.
    auto rest = [this, fail, request = std::move(request), reply]() mutable {
        // Whatever was not stored shows on the live view as it is answered.
        auto answer = [this, reply, bytes = request.body.size(),
                       from = request.peer](Answer given) {
            if (given.status != 200)
                _liveView.PublishFailure({given.status, ErrorOf(given.body), bytes, from, NowMs()});
            reply.Answer(JsonAnswer(given.status, std::move(given.body)));
        };
        if (fail) return answer({503, ErrorBody("injected failure")});
        try {
            Ingest(request.Header("Content-Type"), std::move(request.body), answer);
        } catch (const std::exception& error) {
            answer({500, ErrorBody(error.what())});
        }
    };
    if (delayMs > 0) return _server->After(std::chrono::milliseconds(delayMs), std::move(rest));
    rest();
}

std::string Collector::BaseUrl() const {
    std::string host = _settings.bindAddress;
    if (host == "0.0.0.0") host = "127.0.0.1";
    if (host == "::") host = "::1";
    return "http://" + HostInUrl(host) + ":" + std::to_string(Port());
}

std::string Collector::BoundAddress() const {
    return HostInUrl(_settings.bindAddress) + ":" + std::to_string(Port());
}

bool Collector::Roll(double rate) {
    if (rate <= 0.0) return false;
    if (rate >= 1.0) return true;
    return std::uniform_real_distribution<double>(0.0, 1.0)(_random) < rate;
}

void Collector::SetFailRate(double rate) {
    std::lock_guard lock(_mutex);
    _settings.failRate = rate;
}

void Collector::SetDelay(int delayMs, double rate) {
    std::lock_guard lock(_mutex);
    _settings.delayMs = delayMs;
    _settings.delayRate = rate;
}

void Collector::Ingest(const std::string& contentType, std::string body,
                       std::function<void(Answer)> answer) {
    auto reject = [&](int status, const std::string& message) {
        {
            std::lock_guard lock(_mutex);
            ++_stats.rejected;
        }
        answer({status, ErrorBody(message)});
    };
    if (!IsJsonContentType(contentType))
        return reject(415, "Content-Type must be application/json");
    auto batch = std::make_shared<IngestBatch>();
    batch->body = std::move(body);
    if (std::string refused = ReadUpload(*batch, _settings.maxNestingDepth); !refused.empty())
        return reject(400, refused);
    batch->receivedAtMs = NowMs();
    _writer->Submit(std::move(batch), [answer = std::move(answer)](IngestBatch& stored) {
        // Nothing of a failed batch is kept, and the client is told to send it again: an event
        // the collector failed to store must never be answered as accepted or duplicate.
        if (!stored.failure.empty()) return answer({503, ErrorBody(stored.failure)});
        answer(
            {200, nlohmann::json{{"accepted", stored.accepted}, {"duplicates", stored.duplicates}}
                      .dump()});
    });
}

void Collector::GroupStored(std::span<IngestBatch* const> group, int commits) {
    {
        // Counted before any batch of the group is answered, so /stats never lags an answer.
        std::lock_guard lock(_mutex);
        for (IngestBatch* batch : group) {
            if (batch->failure.empty()) {
                _stats.eventsAccepted += batch->accepted;
                _stats.duplicates += batch->duplicates;
                ++_stats.batchesAccepted;
            } else {
                ++_stats.storageFailures;
            }
        }
        _stats.commits += commits;
    }
}

void Collector::GroupAnswered(std::span<IngestBatch* const> group) {
    // On the writer's thread that stored the group, after its answers, which need not wait for
    // it. With one writer (SQLite) the view lists events in the order they were stored; with
    // several, each group's in order.
    for (IngestBatch* batch : group) {
        if (!batch->failure.empty() || batch->stored.empty()) continue;
        std::vector<LiveView::Line> lines;
        lines.reserve(batch->stored.size());
        for (std::size_t index : batch->stored) {
            const IngestEvent& event = batch->events[index];
            lines.push_back({std::string(event.raw), event.name, event.type});
        }
        _liveView.Publish(std::move(lines), batch->receivedAtMs);
    }
}

CollectorSettings Collector::Settings() const {
    std::lock_guard lock(_mutex);
    return _settings;
}

CollectorStats Collector::Stats() const {
    std::lock_guard lock(_mutex);
    return _stats;
}

std::vector<StoredEvent> Collector::Events() const {
    return _store ? _store->Latest(0) : std::vector<StoredEvent>{};
}

std::vector<StoredEvent> Collector::LatestEvents(std::size_t count) const {
    return _store && count > 0 ? _store->Latest(count) : std::vector<StoredEvent>{};
}

std::vector<StoredEvent> Collector::EventsBefore(std::string_view id, std::size_t count) const {
    return _store && count > 0 ? _store->Before(id, count) : std::vector<StoredEvent>{};
}

std::string Collector::StoreWhere() const {
    return _store ? _store->Where() : "";
}

}  // namespace tether

#include "collector/Collector.h"

#include <httplib.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>

#include "collector/DeadlineServer.h"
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

std::string StatusMessage(const httplib::Request& request, int status, std::size_t maxBodyBytes) {
    switch (status) {
        case 404:
            return "nothing is served at " + request.path;
        case 405:
            return request.method + " is not allowed on " + request.path + "; use " +
                   AllowedMethods(request.path);
        case 413:
            return "the body is larger than " + std::to_string(maxBodyBytes) + " bytes";
        case 400:
            return "the request is not well-formed HTTP";
        default:
            return "HTTP " + std::to_string(status);
    }
}

}  // namespace

Collector::Collector(CollectorSettings settings)
    : _settings(std::move(settings)),
      _server(std::make_unique<DeadlineServer>(ServingSettings{
          std::chrono::milliseconds(_settings.requestDeadlineMs), _settings.maxServingThreads})),
      _random(_settings.seed) {}

Collector::~Collector() {
    Stop();
}

bool Collector::Start(std::string& error) {
    _store = MakeEventStore(
        {_settings.storeUrl, _settings.databasePath, _settings.storeUser, _settings.storePassword},
        error);
    if (!_store || !_store->Open(error)) return false;
    // The page opens on what the store already holds, whichever store it is.
    for (const StoredEvent& event : _store->Latest(_settings.liveView.backlog))
        _liveView.Publish({event.json}, event.receivedAtMs);
    _writer = std::make_unique<StoreWriter>(
        *_store, StoreWriterLimits{},
        [this](std::span<IngestBatch* const> group, int commits) { GroupStored(group, commits); },
        [this](std::span<IngestBatch* const> group) { GroupAnswered(group); });
    _writer->Start();

    // Headers and body go out in separate writes; without this each answer waits for a delayed ACK.
    _server->set_tcp_nodelay(true);
    _server->set_payload_max_length(_settings.maxBodyBytes);
    _server->Post(PATH, [this](const httplib::Request& request, httplib::Response& response) {
        Outcome outcome{500, ErrorBody("internal error")};
        try {
            int delayMs = 0;
            bool fail = false;
            {
                std::lock_guard lock(_mutex);
                ++_stats.requests;
                if (_settings.delayMs > 0 && Roll(_settings.delayRate)) delayMs = _settings.delayMs;
                fail = Roll(_settings.failRate);
                if (fail) ++_stats.injectedFailures;
            }
            // The delay is the collector's own behaviour (a slow gateway), on its own thread.
            if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            if (fail) {
                outcome = {503, ErrorBody("injected failure")};
            } else {
                std::promise<Outcome> answered;
                std::future<Outcome> answer = answered.get_future();
                Ingest(request.get_header_value("Content-Type"), request.body,
                       [&answered](Outcome given) { answered.set_value(std::move(given)); });
                outcome = answer.get();
            }
        } catch (const std::exception& error) {
            outcome.body = ErrorBody(error.what());
        }
        response.status = outcome.status;
        response.set_content(outcome.body, "application/json");
    });
    _server->Get("/stats", [this](const httplib::Request&, httplib::Response& response) {
        CollectorStats stats = Stats();
        nlohmann::json json{{"requests", stats.requests},
                            {"batchesAccepted", stats.batchesAccepted},
                            {"eventsAccepted", stats.eventsAccepted},
                            {"duplicates", stats.duplicates},
                            {"rejected", stats.rejected},
                            {"injectedFailures", stats.injectedFailures},
                            {"storageFailures", stats.storageFailures},
                            {"commits", stats.commits}};
        response.set_content(json.dump(), "application/json");
    });
    _liveView.Mount(*_server);
    // Every error answer carries a JSON body; a known path asked with the wrong method is a 405.
    _server->set_error_handler(httplib::Server::HandlerWithResponse(
        [maxBodyBytes = _settings.maxBodyBytes](const httplib::Request& request,
                                                httplib::Response& response) {
            if (response.status == 404 && AllowedMethods(request.path)) {
                response.status = 405;
                response.set_header("Allow", AllowedMethods(request.path));
            }
            if (response.body.empty()) {
                response.set_content(
                    ErrorBody(StatusMessage(request, response.status, maxBodyBytes)),
                    "application/json");
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
    // A body over the limit and a wrong method never reach the handler; count them here.
    _server->set_post_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            if (request.path == PATH && (response.status == 413 || response.status == 405)) {
                std::lock_guard lock(_mutex);
                ++_stats.requests;
                ++_stats.rejected;
            }
        });

    if (_settings.port == 0) {
        _port = _server->bind_to_any_port(_settings.bindAddress);
    } else {
        _port = _server->bind_to_port(_settings.bindAddress, _settings.port) ? _settings.port : -1;
    }
    if (_port <= 0) {
        error = "collector: cannot listen on " + _settings.bindAddress + ":" +
                std::to_string(_settings.port) + " (address in use, or not a local address)";
        return false;
    }
    _server->WidenBacklog();
    _thread = std::thread([this] {
        _server->listen_after_bind();
        _listenEnded = true;
    });
    // A stop before the server runs would be lost and leave the thread in accept() for good.
    while (!_server->is_running() && !_listenEnded) std::this_thread::yield();
    return true;
}

void Collector::Stop() {
    if (_thread.joinable()) {
        // Streams hold serving threads until told to end; the server waits for those threads.
        _liveView.Stop();
        _server->stop();
        _thread.join();
    }
    // Every batch handed in is answered: the writer stores what is queued before it ends.
    if (_writer) _writer->Stop();
}

std::string Collector::BaseUrl() const {
    std::string host = _settings.bindAddress;
    if (host == "0.0.0.0") host = "127.0.0.1";
    if (host == "::") host = "::1";
    return "http://" + HostInUrl(host) + ":" + std::to_string(_port);
}

std::string Collector::BoundAddress() const {
    return HostInUrl(_settings.bindAddress) + ":" + std::to_string(_port);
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
    batch->receivedAtMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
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
    // On the one writer's thread, so the live view shows the events in the order they were
    // stored; after the answers, which need not wait for it.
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

std::string Collector::StoreWhere() const {
    return _store ? _store->Where() : "";
}

}  // namespace tether

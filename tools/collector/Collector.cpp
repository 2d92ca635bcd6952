#include "collector/Collector.h"

#include <httplib.h>
#include <sqlite3.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "collector/BatchText.h"
#include "collector/DeadlineServer.h"
#include "collector/JsonAnswers.h"
#include "json/ParseJson.h"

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

struct Collector::PendingBatch {
    PendingBatch(const nlohmann::json& events, const std::vector<std::string_view>& texts,
                 std::int64_t receivedAtMs)
        : events(events), texts(texts), receivedAtMs(receivedAtMs) {}

    const nlohmann::json& events;
    const std::vector<std::string_view>& texts;  // each event's exact text
    std::int64_t receivedAtMs;
    // Set by the batch that stores the group; read by this batch's thread once done is set.
    bool done = false;
    std::string failure;  // why nothing of the batch was kept; empty once it is committed
    std::int64_t accepted = 0;
    std::int64_t duplicates = 0;
    std::vector<std::string> stored;  // the events stored for the first time, for the live view
};

Collector::Collector(CollectorSettings settings)
    : _settings(std::move(settings)),
      _server(std::make_unique<DeadlineServer>(ServingSettings{
          std::chrono::milliseconds(_settings.requestDeadlineMs), _settings.maxServingThreads})),
      _random(_settings.seed) {}

Collector::~Collector() {
    Stop();
    if (_db) sqlite3_close_v2(_db);
}

bool Collector::Start(std::string& error) {
    std::string path = _settings.databasePath.empty() ? ":memory:" : _settings.databasePath;
    if (sqlite3_open(path.c_str(), &_db) != SQLITE_OK) {
        error = "collector: cannot open the database " + path + ": " + sqlite3_errmsg(_db);
        return false;
    }
    // A batch is answered as accepted only once its commit is synced: its sender then deletes it.
    const char* schema =
        "PRAGMA journal_mode = WAL;"
        "PRAGMA synchronous = FULL;"
        "CREATE TABLE IF NOT EXISTS events ("
        " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
        " id TEXT NOT NULL UNIQUE,"
        " name TEXT,"
        " received_at INTEGER NOT NULL,"
        " json TEXT NOT NULL)";
    if (sqlite3_exec(_db, schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = "collector: cannot set up " + path + ": " + sqlite3_errmsg(_db);
        return false;
    }

    // Headers and body go out in separate writes; without this each answer waits for a delayed ACK.
    _server->set_tcp_nodelay(true);
    _server->set_payload_max_length(_settings.maxBodyBytes);
    _server->Post(PATH, [this](const httplib::Request& request, httplib::Response& response) {
        Outcome outcome{500, ErrorBody("internal error")};
        try {
            outcome = HandlePush(request.get_header_value("Content-Type"), request.body);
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

Collector::Outcome Collector::HandlePush(const std::string& contentType, const std::string& body) {
    int delayMs = 0;
    bool fail = false;
    {
        std::lock_guard lock(_mutex);
        ++_stats.requests;
        if (_settings.delayMs > 0 && Roll(_settings.delayRate)) delayMs = _settings.delayMs;
        fail = Roll(_settings.failRate);
        if (fail) ++_stats.injectedFailures;
    }
    // The delay is the collector's own behaviour (a slow gateway), on its own serving thread.
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    if (fail) return {503, ErrorBody("injected failure")};

    auto reject = [this](int status, const std::string& message) {
        std::lock_guard lock(_mutex);
        ++_stats.rejected;
        return Outcome{status, ErrorBody(message)};
    };
    if (!IsJsonContentType(contentType))
        return reject(415, "Content-Type must be application/json");
    // Checked on the text before the parser builds anything, so that no walk of the parsed
    // value can recurse deep enough to overflow a serving thread's stack.
    BatchText text = ScanBatch(body, _settings.maxNestingDepth);
    if (text.depth > _settings.maxNestingDepth) {
        return reject(400, "the body nests deeper than " +
                               std::to_string(_settings.maxNestingDepth) + " levels");
    }
    nlohmann::json batch;
    if (!ParseJson(body, batch)) return reject(400, "the body is not valid JSON");
    if (!batch.is_array()) return reject(400, "the body is not a JSON array");
    if (text.elements.size() != batch.size()) return reject(400, "the body is not valid JSON");
    for (const auto& event : batch) {
        if (!event.is_object()) return reject(400, "every element must be a JSON object");
        auto id = event.find("id");
        if (id == event.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) {
            return reject(400, "every event needs a string \"id\"");
        }
    }

    PendingBatch pending{batch, text.elements,
                         std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count()};
    return Store(pending);
}

Collector::Outcome Collector::Store(PendingBatch& batch) {
    std::unique_lock lock(_mutex);
    _pending.push_back(&batch);
    _batchStored.wait(lock, [&] { return batch.done || _pending.front() == &batch; });
    if (!batch.done) {
        // First in the queue: store every batch that queued while the last group was committed.
        std::vector<PendingBatch*> group(_pending.begin(), _pending.end());
        lock.unlock();
        bool committed = false;
        std::unique_lock publishing(_publishMutex, std::defer_lock);
        {
            std::lock_guard db(_dbMutex);
            try {
                committed = StoreGroup(group);
            } catch (const std::exception& error) {
                if (!sqlite3_get_autocommit(_db))
                    sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
                for (PendingBatch* member : group)
                    member->failure = std::string("storage failed: ") + error.what();
            }
            publishing.lock();
        }
        // The other batches' threads may return as soon as they are done: take what the live
        // view needs first.
        std::vector<std::pair<std::vector<std::string>, std::int64_t>> toPublish;
        lock.lock();
        for (PendingBatch* member : group) {
            if (member->failure.empty()) {
                _stats.eventsAccepted += member->accepted;
                _stats.duplicates += member->duplicates;
                ++_stats.batchesAccepted;
                toPublish.emplace_back(std::move(member->stored), member->receivedAtMs);
            } else {
                ++_stats.storageFailures;
            }
            member->done = true;
        }
        if (committed) ++_stats.commits;
        _pending.erase(_pending.begin(),
                       _pending.begin() + static_cast<std::ptrdiff_t>(group.size()));
        lock.unlock();
        _batchStored.notify_all();
        for (const auto& [events, receivedAtMs] : toPublish)
            _liveView.Publish(events, receivedAtMs);
    }
    // Nothing of a failed batch is kept, and the client is told to send it again: an event the
    // collector failed to store must never be answered as accepted or duplicate.
    if (!batch.failure.empty()) return {503, ErrorBody(batch.failure)};
    return {200,
            nlohmann::json{{"accepted", batch.accepted}, {"duplicates", batch.duplicates}}.dump()};
}

bool Collector::StoreGroup(const std::vector<PendingBatch*>& group) {
    sqlite3_stmt* insert = nullptr;
    // Finalized on every way out, an exception included.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> insertOwner(nullptr, sqlite3_finalize);
    auto message = [this](const char* step) {
        return std::string("storage failed (") + step + "): " + sqlite3_errmsg(_db);
    };
    // Whatever the group did is undone, and every batch of it is refused.
    auto failGroup = [&](const char* step) {
        std::string failure = message(step);
        insertOwner.reset();
        if (!sqlite3_get_autocommit(_db)) sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        for (PendingBatch* batch : group) {
            if (batch->failure.empty()) batch->failure = failure;
        }
        return false;
    };
    auto exec = [this](const char* sql) {
        return sqlite3_exec(_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    if (!exec("BEGIN IMMEDIATE")) return failGroup("begin");
    if (sqlite3_prepare_v2(_db,
                           "INSERT INTO events(id, name, received_at, json) VALUES(?1, ?2, ?3, ?4)"
                           " ON CONFLICT(id) DO NOTHING",
                           -1, &insert, nullptr) != SQLITE_OK) {
        return failGroup("prepare");
    }
    insertOwner.reset(insert);
    for (PendingBatch* batch : group) {
        if (!exec("SAVEPOINT batch")) return failGroup("savepoint");
        bool inserted = true;
        for (std::size_t i = 0; i < batch->events.size() && inserted; ++i) {
            const nlohmann::json& event = batch->events[i];
            const std::string& id = event["id"].get_ref<const std::string&>();
            std::string name = event.contains("name") && event["name"].is_string()
                                   ? event["name"].get<std::string>()
                                   : "";
            std::string_view json = batch->texts[i];
            sqlite3_bind_text(insert, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, name.data(), static_cast<int>(name.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 3, batch->receivedAtMs);
            sqlite3_bind_text(insert, 4, json.data(), static_cast<int>(json.size()),
                              SQLITE_TRANSIENT);
            inserted = sqlite3_step(insert) == SQLITE_DONE;
            if (!inserted) {
                batch->failure = message("insert");
            } else if (sqlite3_changes(_db) > 0) {
                ++batch->accepted;
                batch->stored.emplace_back(json);
            } else {
                ++batch->duplicates;
            }
            sqlite3_reset(insert);
        }
        if (inserted) {
            if (!exec("RELEASE batch")) return failGroup("release");
            continue;
        }
        // A full disk or an I/O error ends the whole transaction, and the batches before with it.
        if (sqlite3_get_autocommit(_db)) return failGroup("insert");
        if (!exec("ROLLBACK TO batch") || !exec("RELEASE batch")) return failGroup("rollback");
        batch->accepted = 0;
        batch->duplicates = 0;
        batch->stored.clear();
    }
    insertOwner.reset();
    if (!exec("COMMIT")) return failGroup("commit");
    return true;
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
    std::lock_guard lock(_dbMutex);
    std::vector<StoredEvent> events;
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(_db, "SELECT id, name, json FROM events ORDER BY seq", -1, &select,
                           nullptr) != SQLITE_OK) {
        return events;
    }
    auto text = [&](int column) {
        const unsigned char* value = sqlite3_column_text(select, column);
        return std::string(value ? reinterpret_cast<const char*>(value) : "");
    };
    while (sqlite3_step(select) == SQLITE_ROW) events.push_back({text(0), text(1), text(2)});
    sqlite3_finalize(select);
    return events;
}

}  // namespace tether

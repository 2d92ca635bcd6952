#include "collector/Collector.h"

#include <httplib.h>
#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <nlohmann/json.hpp>

#include "collector/BatchText.h"
#include "collector/DeadlineServer.h"
#include "json/ParseJson.h"

namespace tether {

namespace {

std::string ErrorBody(const std::string& message) {
    return nlohmann::json{{"error", message}}.dump();
}

std::string Lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The media type itself must be application/json (in any case, as media types are compared);
// parameters such as "; charset=utf-8" may follow it.
bool IsJsonContentType(const std::string& contentType) {
    std::string type = contentType.substr(0, contentType.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    return Lowered(type) == "application/json";
}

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
    if (_db) sqlite3_close_v2(_db);
}

bool Collector::Start(std::string& error) {
    std::string path = _settings.databasePath.empty() ? ":memory:" : _settings.databasePath;
    if (sqlite3_open(path.c_str(), &_db) != SQLITE_OK) {
        error = "collector: cannot open the database " + path + ": " + sqlite3_errmsg(_db);
        return false;
    }
    const char* schema =
        "PRAGMA journal_mode = WAL;"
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
                            {"storageFailures", stats.storageFailures}};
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

    std::unique_lock lock(_mutex);
    // Nothing of a batch is kept unless all of it is, and the client is told to send it again:
    // an event the collector failed to store must never be answered as accepted or duplicate.
    sqlite3_stmt* insert = nullptr;
    auto storageFailed = [this, &insert](const char* step) {
        std::string message = std::string("storage failed (") + step + "): " + sqlite3_errmsg(_db);
        sqlite3_finalize(insert);
        insert = nullptr;
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        ++_stats.storageFailures;
        return Outcome{503, ErrorBody(message)};
    };
    std::int64_t accepted = 0, duplicates = 0;
    std::vector<std::string> stored;
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    if (sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return storageFailed("begin");
    if (sqlite3_prepare_v2(_db,
                           "INSERT INTO events(id, name, received_at, json) VALUES(?1, ?2, ?3, ?4)"
                           " ON CONFLICT(id) DO NOTHING",
                           -1, &insert, nullptr) != SQLITE_OK) {
        return storageFailed("prepare");
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const nlohmann::json& event = batch[i];
        const std::string& id = event["id"].get_ref<const std::string&>();
        std::string name = event.contains("name") && event["name"].is_string()
                               ? event["name"].get<std::string>()
                               : "";
        std::string_view json = text.elements[i];
        sqlite3_bind_text(insert, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, now);
        sqlite3_bind_text(insert, 4, json.data(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE) return storageFailed("insert");
        if (sqlite3_changes(_db) > 0) {
            ++accepted;
            stored.emplace_back(json);
        } else {
            ++duplicates;
        }
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    insert = nullptr;
    if (sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return storageFailed("commit");
    _stats.eventsAccepted += accepted;
    _stats.duplicates += duplicates;
    ++_stats.batchesAccepted;
    lock.unlock();
    _liveView.Publish(stored, now);
    return {200, nlohmann::json{{"accepted", accepted}, {"duplicates", duplicates}}.dump()};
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
    std::lock_guard lock(_mutex);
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

#include "collector/Collector.h"

#include <httplib.h>
#include <sqlite3.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "json/ParseJson.h"

namespace tether {

namespace {

std::string ErrorBody(const std::string& message) {
    return nlohmann::json{{"error", message}}.dump();
}

}  // namespace

Collector::Collector(CollectorSettings settings)
    : _settings(std::move(settings)),
      _server(std::make_unique<httplib::Server>()),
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
                            {"injectedFailures", stats.injectedFailures}};
        response.set_content(json.dump(), "application/json");
    });
    // A body over the limit never reaches the handler; count it here.
    _server->set_post_routing_handler([this](const httplib::Request&, httplib::Response& response) {
        if (response.status == 413) {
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
        _server->stop();
        _thread.join();
    }
}

std::string Collector::BaseUrl() const {
    std::string host = _settings.bindAddress == "0.0.0.0" ? "127.0.0.1" : _settings.bindAddress;
    return "http://" + host + ":" + std::to_string(_port);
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
    if (contentType.rfind("application/json", 0) != 0)
        return reject(415, "Content-Type must be application/json");
    nlohmann::json batch;
    if (!ParseJson(body, batch)) return reject(400, "the body is not valid JSON");
    if (!batch.is_array()) return reject(400, "the body is not a JSON array");
    for (const auto& event : batch) {
        if (!event.is_object()) return reject(400, "every element must be a JSON object");
        auto id = event.find("id");
        if (id == event.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) {
            return reject(400, "every event needs a string \"id\"");
        }
    }

    std::lock_guard lock(_mutex);
    std::int64_t accepted = 0, duplicates = 0;
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    sqlite3_exec(_db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(
        _db, "INSERT OR IGNORE INTO events(id, name, received_at, json) VALUES(?1, ?2, ?3, ?4)", -1,
        &insert, nullptr);
    for (const auto& event : batch) {
        const std::string& id = event["id"].get_ref<const std::string&>();
        std::string name = event.contains("name") && event["name"].is_string()
                               ? event["name"].get<std::string>()
                               : "";
        std::string json = event.dump();
        sqlite3_bind_text(insert, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, now);
        sqlite3_bind_text(insert, 4, json.data(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(insert) == SQLITE_DONE && sqlite3_changes(_db) > 0) {
            ++accepted;
        } else {
            ++duplicates;
        }
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    if (sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return {500, ErrorBody(std::string("storage failed: ") + sqlite3_errmsg(_db))};
    }
    _stats.eventsAccepted += accepted;
    _stats.duplicates += duplicates;
    ++_stats.batchesAccepted;
    return {200, nlohmann::json{{"accepted", accepted}, {"duplicates", duplicates}}.dump()};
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

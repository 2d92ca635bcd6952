#include "collector/LiveView.h"

#include <httplib.h>

#include <algorithm>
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

constexpr int MAX_DELAY_MS = 600'000;

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The page shows text that arrived from outside; it only ever sets it as text, and the policy
// keeps anything else from running even if that slipped.
void SetPageHeaders(httplib::Response& response) {
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; script-src 'self'; style-src 'self'; "
                        "connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Cache-Control", "no-cache");
}

// The data of one stored event's message: what the page lists, the whole line, and its problems.
std::string EventData(const std::string& line, const EventLineReport& report,
                      std::int64_t receivedAtMs) {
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

void LiveView::Mount(httplib::Server& server) {
    CollectorSettings current = _collector.Settings();
    _faults = json{{"failRate", current.failRate},
                   {"delayMs", current.delayMs},
                   {"delayRate", current.delayRate}}
                  .dump();

    for (const LiveViewAsset& asset : LiveViewAssets()) {
        server.Get(asset.path, [&asset](const httplib::Request&, httplib::Response& response) {
            SetPageHeaders(response);
            response.set_content(asset.body.data(), asset.body.size(), asset.contentType);
        });
    }

    server.Get("/live/stream", [this](const httplib::Request& request,
                                      httplib::Response& response) {
        auto stream = std::make_shared<Stream>();
        // A page that reconnects names the last event it has; it gets only the newer ones.
        std::string lastId = request.get_header_value("Last-Event-ID");
        if (lastId.empty()) lastId = request.get_param_value("after");
        if (!lastId.empty()) {
            try {
                stream->lastSeq = std::stoll(lastId);
            } catch (const std::exception&) {
                stream->lastSeq = 0;
            }
        }
        {
            std::lock_guard lock(_mutex);
            if (_stopping || _streams >= _settings.maxStreams) {
                response.status = 503;
                response.set_header("Retry-After", "10");
                response.set_content(
                    ErrorBody("too many live views open (" + std::to_string(_settings.maxStreams) +
                              "); close one and reload"),
                    "application/json");
                return;
            }
            ++_streams;
        }
        response.set_header("Cache-Control", "no-store");
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, stream](std::size_t, httplib::DataSink& sink) { return Pump(*stream, sink); },
            [this](bool) {
                std::lock_guard lock(_mutex);
                --_streams;
            });
    });

    server.Get("/faults", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(_mutex);
        response.set_content(_faults, "application/json");
    });
    server.Post("/faults", [this](const httplib::Request& request, httplib::Response& response) {
        // Only a JSON body: a page of another site cannot send one here without asking first.
        if (!IsJsonContentType(request.get_header_value("Content-Type"))) {
            response.status = 415;
            response.set_content(ErrorBody("Content-Type must be application/json"),
                                 "application/json");
            return;
        }
        if (std::string error = ChangeFaults(request.body); !error.empty()) {
            response.status = 400;
            response.set_content(ErrorBody(error), "application/json");
            return;
        }
        std::lock_guard lock(_mutex);
        response.set_content(_faults, "application/json");
    });
}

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
    ++_statsVersion;
    _changed.notify_all();
    return {};
}

void LiveView::Publish(const std::vector<std::string>& lines, std::int64_t receivedAtMs) {
    // Only what the counters need is read here; the check waits for a page that shows it.
    std::vector<Line> counted;
    counted.reserve(lines.size());
    for (const std::string& line : lines)
        counted.push_back({line, EventLineText(line, "name"), EventLineText(line, "type")});
    Publish(std::move(counted), receivedAtMs);
}

void LiveView::Publish(std::vector<Line> counted, std::int64_t receivedAtMs) {
    std::lock_guard lock(_mutex);
    std::int64_t second = receivedAtMs / 1000;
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
        auto held = std::make_shared<Held>();
        held->seq = ++_lastSeq;
        held->receivedAtMs = receivedAtMs;
        held->line = std::move(event.line);
        _held.push_back(std::move(held));
        if (_held.size() > _settings.backlog) _held.pop_front();
    }
    ++_statsVersion;
    _changed.notify_all();
}

const std::string& LiveView::Held::Message() const {
    std::call_once(made, [this] {
        message = "event: stored\nid: " + std::to_string(seq) +
                  "\ndata: " + EventData(line, CheckEventLine(line), receivedAtMs) + "\n\n";
    });
    return message;
}

std::string LiveView::StatsMessage() const {
    std::int64_t now = NowMs();
    std::int64_t second = now / 1000;
    json perSecond = json::array();
    for (std::int64_t at = second - RATE_SECONDS + 1; at <= second; ++at) {
        std::size_t slot = static_cast<std::size_t>(at % RATE_SECONDS);
        perSecond.push_back(_perSecondAt[slot] == at ? _perSecond[slot] : 0);
    }
    json stats{{"now", now},        {"total", _total},        {"byName", _byName},
               {"byType", _byType}, {"perSecond", perSecond}, {"faults", json::parse(_faults)}};
    return "event: stats\ndata: " + stats.dump(-1, ' ', false, json::error_handler_t::replace) +
           "\n\n";
}

bool LiveView::Pump(Stream& stream, httplib::DataSink& sink) {
    std::string out;
    std::vector<std::shared_ptr<const Held>> events;
    {
        std::unique_lock lock(_mutex);
        auto ready = [&] {
            return _stopping || _lastSeq > stream.lastSeq || _statsVersion != stream.statsVersion;
        };
        if (!stream.greeted) {
            // How long the browser waits before it reconnects a dropped stream.
            out = "retry: 2000\n\n";
            stream.greeted = true;
        } else {
            _changed.wait_for(lock, std::chrono::duration<double>(_settings.keepAliveSeconds),
                              ready);
        }
        if (_stopping) return false;
        // A page that lags behind the backlog misses the oldest events; it still gets the counts.
        auto first = std::find_if(_held.begin(), _held.end(),
                                  [&](const auto& held) { return held->seq > stream.lastSeq; });
        events.assign(first, _held.end());
        stream.lastSeq = _lastSeq;
        std::string stats;
        if (stream.statsVersion != _statsVersion) {
            stream.statsVersion = _statsVersion;
            stats = StatsMessage();
        }
        // Checked and written out without the lock, once for every page that shows them; the
        // counts come after the events, so they never run ahead of the list.
        lock.unlock();
        for (const auto& held : events) out += held->Message();
        out += stats;
    }
    if (out.empty()) out = ": keep-alive\n\n";
    return sink.write(out.data(), out.size());
}

void LiveView::Stop() {
    std::lock_guard lock(_mutex);
    _stopping = true;
    _changed.notify_all();
}

const char* LiveView::AllowedMethods(const std::string& path) {
    if (path == "/faults") return "GET, POST";
    if (path == "/live/stream") return "GET";
    for (const LiveViewAsset& asset : LiveViewAssets()) {
        if (path == asset.path) return "GET";
    }
    return nullptr;
}

}  // namespace tether

/*
 * Drives a collector over HTTP with one thread per simulated device, then compares what the
 * devices were told with what the collector and, optionally, its store counted. RunLoad reads the
 * counters before any device starts, because the check at the end works on differences. Each
 * thread owns its device, HTTP client and Tally, and merges the Tally into a shared total under a
 * mutex when its loop ends. Meanwhile the calling thread prints progress from a few atomics. Only
 * after joining every thread does it work out the percentiles and run the check.
 */
#include "load/LoadGenerator.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "collector/EventStore.h"
#include "platform/Http.h"

namespace tether {

namespace {

using Clock = std::chrono::steady_clock;

// The host is kept without the brackets an IPv6 address has in a URL.
struct Target {
    std::string host;
    int port = 0;
};

bool ReadLoopbackUrl(const std::string& url, Target& target, std::string& error) {
    const std::string scheme = "http://";
    error = "load: " + url + " is not a loopback collector URL (http://127.0.0.1:PORT)";
    if (url.rfind(scheme, 0) != 0) return false;
    std::string rest = url.substr(scheme.size());
    // Only one trailing slash is dropped; a longer path stays in the port text and fails the digit
    // test below.
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return false;
    std::string host = rest.substr(0, colon);
    if (host == "[::1]") host = "::1";
    if (!IsLoopbackHost(host)) return false;
    std::string port = rest.substr(colon + 1);
    // Digits only and at most five of them, so stoi below can neither throw nor overflow: the
    // largest value it can see is 99999.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    target = {host, std::stoi(port)};
    error.clear();
    return target.port > 0 && target.port < 65536;
}

// NAMES and TYPES are read with the same index, so an entry added to one needs its partner in the
// other, and the modulus in NextLine has to follow.
const char* NAMES[] = {"game_start", "game_finish", "level_up", "rv_shown", "banner_click"};
const char* TYPES[] = {"app", "app", "custom", "impression", "impression"};

// Builds the 36 characters from two 64-bit draws: the 32 hex digits take four bits each, lowest
// bits first, 16 from high and then 16 from low. The same generator state gives the same id, which
// makes a run's ids depend on its seed.
std::string Uuid(std::mt19937_64& random) {
    static const char* HEX = "0123456789abcdef";
    std::uint64_t high = random();
    std::uint64_t low = random();
    std::string text(36, '-');
    int nibble = 0;
    for (int i = 0; i < 36; ++i) {
        // The text was filled with dashes, so these four positions are left alone, and nibble does
        // not advance or digits of the draws would be skipped.
        if (i == 8 || i == 13 || i == 18 || i == 23) continue;
        std::uint64_t word = nibble < 16 ? high : low;
        int value = static_cast<int>((word >> ((nibble % 16) * 4)) & 15);
        if (i == 14) value = 4;                // version 4
        // Keeps the two low bits and forces the top ones to 10, so the digit is 8, 9, a or b: a
        // drawn 6 becomes 8 | 2 = 10, written "a".
        if (i == 19) value = 8 | (value & 3);  // the RFC variant
        text[static_cast<std::size_t>(i)] = HEX[value];
        ++nibble;
    }
    return text;
}

// The current time in UTC with milliseconds, the form ParseCreatedAt reads: 1714557600250 ms gives
// "2024-05-01T10:00:00.250Z".
std::string CreatedAt() {
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    // The reentrant form, since device threads call this at the same time and plain gmtime would
    // share one buffer between them.
    gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

// Used twice: one per device thread, written without a lock, and one total that the threads merge
// into. Status 0 stands for a request that got no answer.
struct Tally {
    std::int64_t requests = 0, batches = 0, acknowledged = 0, resent = 0, unanswered = 0;
    std::map<int, std::int64_t> statuses;
    std::vector<float> latenciesMs;
    std::string failure;  // the first answer that broke exactly once
};

// Parsing without exceptions turns a malformed body into a discarded value, which is not an
// object, so bad JSON returns false like a failed request.
bool ReadStats(httplib::Client& client, nlohmann::json& stats) {
    auto result = client.Get("/stats");
    if (!result || result->status != 200) return false;
    stats = nlohmann::json::parse(result->body, nullptr, false);
    return stats.is_object();
}

}  // namespace

// The three ids are the generator's first draws, so their order here decides which id a given seed
// yields for each.
SimulatedDevice::SimulatedDevice(std::uint64_t seed) : _random(seed) {
    _userId = Uuid(_random);
    _sessionId = Uuid(_random);
    _advertisingId = Uuid(_random);
}

// Advances the device's state: each line raises the session length by one and draws from the
// generator for the event kind and the id. The line is built as text without escaping, which holds
// because the inserted values are hex ids, numbers and the fixed names above.
std::string SimulatedDevice::NextLine() {
    std::size_t which = _random() % 5;
    ++_sessionLength;
    std::string name = NAMES[which];
    // Only game_finish carries a status and a score; the other four names share the second form.
    std::string data = name == "game_finish"
                           ? R"({"level":"level_1","game_count":3,"status":true,"score":12.5})"
                           : R"({"level":"level_1","game_count":3,"best_score":0})";
    return R"({"db_version":"5.0.3_LX","id":")" + Uuid(_random) + R"(","user_id":")" + _userId +
           R"(","name":")" + name + R"(","type":")" + TYPES[which] + R"(","created_at":")" +
           CreatedAt() +
           R"(","bundle_id":"com.pelmora.tether","app_version":"1.2.3","locale":"FR",)"
           R"("connectivity":"Wifi","session_id":")" +
           _sessionId + R"(","session_length":)" + std::to_string(_sessionLength) +
           R"(,"session_count":7,"platform":"android","device":"TestPhone 7",)"
           R"("os_version":"Android OS 13 / API-33","developer_device_id":"",)"
           R"("advertising_id":")" +
           _advertisingId +
           R"(","limit_ad_tracking":false,"idfa_authorization_status":"Authorized","data":)" +
           data + R"(,"cvars":{"c0_key":"mode","c0_val":"hard"}})";
}

std::string LoadReport::Summary() const {
    char line[512];
    std::string text;
    std::snprintf(line, sizeof line,
                  "load: %lld events acknowledged in %.1f s: %.0f events/s\n"
                  "load: latency p50 %.1f ms, p99 %.1f ms, max %.1f ms over %lld requests\n",
                  static_cast<long long>(acknowledged), seconds, eventsPerSecond, p50Ms, p99Ms,
                  maxMs, static_cast<long long>(requests));
    text += line;
    text += "load: statuses";
    // The map is ordered by status, so requests without an answer come first, as in " none: 2 200:
    // 940 503: 11".
    for (const auto& [status, count] : statuses) {
        text += " " + (status == 0 ? std::string("none") : std::to_string(status)) + ": " +
                std::to_string(count);
    }
    std::snprintf(line, sizeof line,
                  "\nload: %lld batches, %lld sent again after a 200, %lld events never answered\n",
                  static_cast<long long>(batches), static_cast<long long>(resent),
                  static_cast<long long>(unanswered));
    text += line;
    text += failure.empty() ? std::string(
                                  "load: check passed: nothing acknowledged was lost or "
                                  "stored twice") +
                                  (storeChecked ? " (stats and store)" : " (stats)") + "\n"
                            : "load: CHECK FAILED: " + failure + "\n";
    return text;
}

// Returns false only before any device has started. Once the load has run it returns true even
// when the check failed, so a caller has to look at report.failure as well.
bool RunLoad(const LoadSettings& settings, LoadReport& report, std::string& error,
             const std::function<void(const std::string&)>& progress) {
    Target target;
    if (!ReadLoopbackUrl(settings.url, target, error)) return false;
    if (settings.devices < 1 || settings.maxEvents < 1) {
        error = "load: at least one device and one event a batch";
        return false;
    }
    httplib::Client statsClient(target.host, target.port);
    statsClient.set_read_timeout(30, 0);
    nlohmann::json before;
    // The counters may already stand above zero from earlier uploads, so this reading is the
    // baseline subtracted after the run. It also proves a collector is there before threads are
    // started.
    if (!ReadStats(statsClient, before)) {
        error = "load: no collector answers GET /stats at " + settings.url;
        return false;
    }
    std::unique_ptr<EventStore> store;
    StoreCount storeBefore;
    // Either a URL or a file name turns the store check on. Its rows are counted before the load
    // for the same reason as the stats.
    if (!settings.storeUrl.empty() || !settings.storeDb.empty()) {
        store = MakeEventStore(
            {settings.storeUrl, settings.storeDb, settings.storeUser, settings.storePassword},
            error);
        if (!store || !store->Open(error) || !store->Count(storeBefore, error)) {
            error = "load: cannot read the store: " + error;
            return false;
        }
    }

    // Ids must be new to the store: another run's seed would send the same ones.
    std::uint64_t seed = settings.seed;
    // Two draws fill the upper and lower 32 bits of the seed.
    if (seed == 0) seed = (std::uint64_t{std::random_device{}()} << 32) | std::random_device{}();
    // The atomics are what the progress loop reads while devices run; the Tally figures stay
    // private to their threads until merged.
    std::atomic<std::int64_t> acknowledgedSoFar{0};
    std::atomic<std::int64_t> refusedSoFar{0};
    // Starts at the full device count rather than counting up, so the progress loop cannot see
    // zero before the threads get going.
    std::atomic<int> running{settings.devices};
    std::mutex tallyMutex;
    Tally total;
    auto start = Clock::now();
    // Limits when a new batch may start. A batch already under way may go on being sent for up to
    // 30 seconds past it.
    auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(settings.seconds));
    std::vector<std::thread> devices;
    for (int d = 0; d < settings.devices; ++d) {
        devices.emplace_back([&, d] {
            // Multiplying spreads neighbouring seeds apart, so their devices do not share a
            // generator: with 64 devices, seed 1 uses 1000003 to 1000066 and seed 2 starts at
            // 2000006.
            SimulatedDevice device(seed * 1'000'003 + static_cast<std::uint64_t>(d));
            httplib::Client client(target.host, target.port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            client.set_read_timeout(60, 0);
            client.set_connection_timeout(10, 0);
            Tally tally;
            std::uniform_int_distribution<int> size(1, settings.maxEvents);
            std::uniform_real_distribution<double> roll(0.0, 1.0);
            // Sends one request and records it whatever the outcome, so timeouts and refusals
            // count in the latencies too. Returns 0 when no answer came; answer is written only on
            // a 200.
            auto post = [&](const std::string& body, nlohmann::json& answer) {
                auto sent = Clock::now();
                auto result = client.Post("/push-analytics", body, "application/json");
                tally.latenciesMs.push_back(static_cast<float>(
                    std::chrono::duration<double, std::milli>(Clock::now() - sent).count()));
                ++tally.requests;
                int status = result ? result->status : 0;
                ++tally.statuses[status];
                if (status == 200) answer = nlohmann::json::parse(result->body, nullptr, false);
                if (status == 503) ++refusedSoFar;
                return status;
            };
            while (Clock::now() < deadline) {
                // Batch sizes and the resend roll draw from the device's own generator, the one
                // that also makes its ids.
                int events = size(device.Random());
                std::string body = "[";
                for (int i = 0; i < events; ++i) body += (i ? "," : "") + device.NextLine();
                body += "]";
                ++tally.batches;
                nlohmann::json answer;
                int status = 0;
                bool answeredOnce = false;
                // Sent until taken, as the client does; a batch whose answer never came may be
                // stored, and is counted apart.
                while (true) {
                    status = post(body, answer);
                    if (status != 0) answeredOnce = true;
                    // The 30 seconds of grace let a batch started just before the deadline still
                    // be taken, while a collector that stays down cannot hold the run open
                    // forever.
                    if (status == 200 || Clock::now() >= deadline + std::chrono::seconds(30)) break;
                    // These refuse the body itself, so sending the same bytes again would not
                    // help. Other statuses, and no answer, go round again.
                    if (status == 400 || status == 413 || status == 415) break;
                }
                if (status != 200) {
                    if (!answeredOnce || status == 0) tally.unanswered += events;
                    // A 4xx as the final status fails the run, as the generator's own batches are
                    // meant to be valid. Ending on a 503 or without an answer does not.
                    if (tally.failure.empty() && status >= 400 && status < 500)
                        tally.failure = "a batch was refused with " + std::to_string(status);
                    continue;
                }
                // Every id is fresh: all new, unless an earlier send got lost after storing.
                std::int64_t accepted = answer.value("accepted", std::int64_t{-1});
                // The -1 defaults make an answer lacking both counts sum to -2, which can match no
                // batch size.
                std::int64_t duplicates = answer.value("duplicates", std::int64_t{-1});
                // The sum is compared, not accepted alone: if 20 events were stored but the answer
                // was lost, the next send reports 0 accepted and 20 duplicates, which is correct.
                if (accepted + duplicates != events && tally.failure.empty()) {
                    tally.failure =
                        "a batch of " + std::to_string(events) + " was answered " + answer.dump();
                }
                tally.acknowledged += events;
                acknowledgedSoFar += events;
                // The roll lies from 0 up to 1, so a share of 0 resends nothing and 0.1 resends
                // about one batch in ten.
                if (roll(device.Random()) < settings.retryShare) {
                    ++tally.resent;
                    nlohmann::json again;
                    int resentStatus = 0;
                    // Only a 503 is tried again here. The batch is already acknowledged, so a
                    // resend that gets no answer changes no event count.
                    do {
                        resentStatus = post(body, again);
                    } while (resentStatus == 503 &&
                             Clock::now() < deadline + std::chrono::seconds(30));
                    // Every id was stored before, so the collector must accept exactly 0. An
                    // answer without the field reads as -1 and fails too.
                    if (resentStatus == 200 && again.value("accepted", std::int64_t{-1}) != 0 &&
                        tally.failure.empty()) {
                        tally.failure = "a batch sent again was stored again: " + again.dump();
                    }
                }
            }
            // Taken once per device, after its last request, so the lock never delays the sending
            // being measured.
            std::lock_guard lock(tallyMutex);
            total.requests += tally.requests;
            total.batches += tally.batches;
            total.acknowledged += tally.acknowledged;
            total.resent += tally.resent;
            total.unanswered += tally.unanswered;
            for (const auto& [status, count] : tally.statuses) total.statuses[status] += count;
            total.latenciesMs.insert(total.latenciesMs.end(), tally.latenciesMs.begin(),
                                     tally.latenciesMs.end());
            // Keeps the failure of the first device to merge one, which need not be the earliest
            // in time.
            if (total.failure.empty()) total.failure = tally.failure;
            --running;
        });
    }
    // Runs on the calling thread until the last device has merged its tally; without progress the
    // code goes straight to the joins.
    if (settings.progressSeconds > 0 && progress) {
        auto next = start;
        std::int64_t last = 0;
        while (running > 0) {
            // Steps from the previous target rather than from the current time, so the time spent
            // printing does not add up as drift.
            next += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(settings.progressSeconds));
            // Sleeps in 20 ms slices so that the end of the last device is noticed soon, even with
            // a long progress interval.
            while (running > 0 && Clock::now() < next)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Read once, so the printed total and the base for the next rate are the same number
            // while devices keep adding.
            std::int64_t now = acknowledgedSoFar;
            char line[200];
            std::snprintf(line, sizeof line,
                          "load: %5.1f s  %d devices  %lld events acknowledged  %.0f events/s  "
                          "%lld answered 503",
                          std::chrono::duration<double>(Clock::now() - start).count(),
                          running.load(), static_cast<long long>(now),
                          static_cast<double>(now - last) / settings.progressSeconds,
                          static_cast<long long>(refusedSoFar.load()));
            progress(line);
            last = now;
        }
    }
    // The threads hold references to this function's locals, so they must end before it returns.
    // After the joins, total can be read without the mutex.
    for (std::thread& device : devices) device.join();
    // Taken after the joins, so the time includes any sending past the deadline, and the events
    // per second are averaged over all of it.
    auto end = Clock::now();

    // Clears whatever an earlier run left in the caller's report.
    report = {};
    report.seconds = std::chrono::duration<double>(end - start).count();
    report.requests = total.requests;
    report.batches = total.batches;
    report.acknowledged = total.acknowledged;
    report.resent = total.resent;
    report.unanswered = total.unanswered;
    report.statuses = total.statuses;
    report.eventsPerSecond = static_cast<double>(total.acknowledged) / report.seconds;
    // The percentiles below are picked by position, which needs the latencies in ascending order.
    std::sort(total.latenciesMs.begin(), total.latenciesMs.end());
    if (!total.latenciesMs.empty()) {
        // Takes the element at share times the last index, rounded down, without interpolating: of
        // 200 latencies, p50 is index 99 (from 99.5) and p99 is index 197 (from 197.01).
        auto at = [&](double share) {
            return static_cast<double>(total.latenciesMs[static_cast<std::size_t>(
                share * static_cast<double>(total.latenciesMs.size() - 1))]);
        };
        report.p50Ms = at(0.5);
        report.p99Ms = at(0.99);
        report.maxMs = total.latenciesMs.back();
    }
    report.failure = total.failure;

    // The check: the collector took every acknowledged event once, and the maybes at most once.
    nlohmann::json after;
    // Skipped when a device already reported a failure, so that first cause is not overwritten.
    if (report.failure.empty()) {
        if (!ReadStats(statsClient, after)) {
            report.failure = "no answer from GET /stats after the run";
        } else {
            std::int64_t accepted = after.value("eventsAccepted", std::int64_t{0}) -
                                    before.value("eventsAccepted", std::int64_t{0});
            // Unanswered events may or may not have been stored, which makes this a range: with
            // 5000 acknowledged and 40 unanswered, 5000 to 5040 new events pass. Uploads from
            // another sender during the run would count here too.
            if (accepted < report.acknowledged ||
                accepted > report.acknowledged + report.unanswered) {
                report.failure = "the collector counts " + std::to_string(accepted) +
                                 " new events for " + std::to_string(report.acknowledged) +
                                 " acknowledged (and " + std::to_string(report.unanswered) +
                                 " never answered)";
            }
            // Goes on to the store only once the stats agree, because accepted is the figure the
            // store is compared with.
            if (store && report.failure.empty()) {
                StoreCount count;
                if (!store->Count(count, error)) {
                    report.failure = "cannot count the store: " + error;
                } else {
                    // Set once the rows could be counted, before they are compared, so it tells
                    // that the store was read, not that it matched.
                    report.storeChecked = true;
                    std::int64_t rows = count.rows - storeBefore.rows;
                    // Looks at the whole store, not just this run's share, so an id stored twice
                    // before the run fails it as well.
                    if (count.rows != count.distinctIds) {
                        report.failure = "the store holds " + std::to_string(count.rows) +
                                         " rows for " + std::to_string(count.distinctIds) + " ids";
                    } else if (rows != accepted) {
                        report.failure = "the store gained " + std::to_string(rows) + " rows for " +
                                         std::to_string(accepted) + " events the collector took";
                    }
                }
            }
        }
    }
    return true;
}

}  // namespace tether

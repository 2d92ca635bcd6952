#pragma once
// A load generator for the collector: simulated devices, each posting batches of 1 to 50 event
// lines in the analytics client's format with fresh ids, one batch at a time as the client
// does, for a bounded time. A share of batches answered 200 is sent again, as a device does
// when the answer was lost on the way; a refused batch (503) is sent again until it is taken.
// At the end it checks, against the collector's /stats (and the store, when given one) that
// every acknowledged event was stored, and none twice. Loopback collectors only.
//
// Threads: one per device, all ended before RunLoad returns; progress runs on the caller's.

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tether {

// One simulated device: its user, its advertising id, its session and the event lines it
// writes, in the analytics client's format, each with a fresh id and the current time.
class SimulatedDevice {
  public:
    explicit SimulatedDevice(std::uint64_t seed);
    std::string NextLine();
    std::mt19937_64& Random() { return _random; }

  private:
    std::mt19937_64 _random;
    std::string _userId;
    std::string _sessionId;
    std::string _advertisingId;
    int _sessionLength = 0;
};

struct LoadSettings {
    std::string url;  // "http://127.0.0.1:PORT", the collector's base URL
    int devices = 64;
    double seconds = 10.0;         // how long devices start new batches
    double retryShare = 0.1;       // of batches answered 200, sent once more
    int maxEvents = 50;            // events in a batch, 1 to this
    std::uint64_t seed = 0;        // of the devices' choices and ids; 0: a new one each run
    double progressSeconds = 1.0;  // between progress lines; 0: none
    // Optional: the collector's store, to count its rows ("clickhouse://..." or an SQLite file).
    std::string storeUrl;
    std::string storeDb;
    std::string storeUser;
    std::string storePassword;
};

struct LoadReport {
    double seconds = 0;  // from the first batch to the last answer
    std::int64_t requests = 0;
    std::int64_t batches = 0;                // distinct batches made
    std::int64_t acknowledged = 0;           // events of batches answered 200 (each counted once)
    std::int64_t resent = 0;                 // batches sent again after a 200
    std::int64_t unanswered = 0;             // events of batches never answered (may be stored)
    std::map<int, std::int64_t> statuses;    // HTTP status -> answers; 0: no answer
    double eventsPerSecond = 0;              // acknowledged / seconds
    double p50Ms = 0, p99Ms = 0, maxMs = 0;  // of every request
    // The check: empty when it passed, else what was lost or doubled.
    std::string failure;
    bool storeChecked = false;
    // "load: ..." lines: the summary at the end.
    std::string Summary() const;
};

// Runs the load; false with error set when it cannot start (a URL that is not loopback, no
// collector answering there).
bool RunLoad(const LoadSettings& settings, LoadReport& report, std::string& error,
             const std::function<void(const std::string&)>& progress = {});

}  // namespace tether

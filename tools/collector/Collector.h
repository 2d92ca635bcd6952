#pragma once
// The development collector: accepts POST /push-analytics with a JSON array of event objects,
// stores each event once by its "id" in SQLite, as the exact text it arrived in, and counts
// duplicates. It can fail or delay a share of the requests on purpose. GET /stats gives the
// counters as JSON, GET / a live view of the events as they arrive (LiveView.h). Every error
// answer has a JSON body {"error": "..."}. Binds 127.0.0.1 by default. Every method is
// thread-safe; requests are served on the collector's own threads.
//
// A batch is answered only once its transaction is committed (and synced, with a database file).
// Batches that arrive while a commit is being synced are stored together in the next transaction,
// one savepoint each, so that one sync serves them all and a batch that fails is rolled back alone.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "collector/LiveView.h"

struct sqlite3;

namespace tether {

class DeadlineServer;

struct CollectorSettings {
    std::string bindAddress = "127.0.0.1";
    int port = 0;              // 0: any free port
    std::string databasePath;  // empty: in memory
    double failRate = 0.0;     // share of requests answered 503 without storing anything
    int delayMs = 0;           // delay before answering...
    double delayRate = 1.0;    // ...this share of requests
    std::size_t maxBodyBytes = 4 * 1024 * 1024;  // larger bodies get 413
    int maxNestingDepth = 64;                    // of arrays and objects; deeper bodies get 400
    // A request's bytes must all arrive within this from its first (ms), or it gets 408: a client
    // that sends slowly cannot hold a serving thread for long.
    int requestDeadlineMs = 10'000;
    std::size_t maxServingThreads = 128;  // connections served at once; more wait their turn
    std::uint64_t seed = 1;               // of the fault injection
    LiveViewSettings liveView;
};

struct CollectorStats {
    std::int64_t requests = 0;
    std::int64_t batchesAccepted = 0;
    std::int64_t eventsAccepted = 0;  // stored for the first time
    std::int64_t duplicates = 0;      // already stored, counted and dropped
    std::int64_t rejected = 0;        // 400, 405, 413, 415
    std::int64_t injectedFailures = 0;
    std::int64_t storageFailures = 0;  // answered 503, nothing of the batch kept
    std::int64_t commits = 0;          // transactions committed; a group of batches shares one
};

struct StoredEvent {
    std::string id;
    std::string name;
    std::string json;
};

class Collector {
  public:
    explicit Collector(CollectorSettings settings = {});
    ~Collector();
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // Opens the database, binds and starts serving; false with error set when it cannot.
    bool Start(std::string& error);
    void Stop();
    int Port() const { return _port; }
    // The URL clients reach it at, the form `tether run --gateway` takes: "http://127.0.0.1:PORT"
    // (a loopback address when bound to every address).
    std::string BaseUrl() const;
    // The address and port it is bound to: "0.0.0.0:8787", "[::1]:8787".
    std::string BoundAddress() const;

    void SetFailRate(double rate);
    void SetDelay(int delayMs, double rate = 1.0);
    CollectorStats Stats() const;
    CollectorSettings Settings() const;
    // Every stored event, in the order it was first received.
    std::vector<StoredEvent> Events() const;

    static constexpr const char* PATH = "/push-analytics";

  private:
    struct Outcome {
        int status;
        std::string body;
    };
    struct PendingBatch;
    Outcome HandlePush(const std::string& contentType, const std::string& body);
    // Waits for the batch to be stored with the group it joins; the first of a group stores it.
    Outcome Store(PendingBatch& batch);
    // One transaction for the group. Holding _dbMutex.
    bool StoreGroup(const std::vector<PendingBatch*>& group);
    bool Roll(double rate);

    CollectorSettings _settings;
    std::unique_ptr<DeadlineServer> _server;
    std::thread _thread;
    std::atomic<bool> _listenEnded{false};
    LiveView _liveView{*this, _settings.liveView};
    int _port = 0;
    // Guards the counters, the settings, the random source and the batches waiting to be stored;
    // never held across a database call, so that batches can queue while a commit syncs.
    mutable std::mutex _mutex;
    std::condition_variable _batchStored;
    // Oldest first; the front one stores every batch queued when it starts, which leave the
    // queue once the group is committed or failed.
    std::deque<PendingBatch*> _pending;
    CollectorStats _stats;
    std::mt19937_64 _random;
    mutable std::mutex _dbMutex;  // guards the database
    sqlite3* _db = nullptr;
    // Held from a group's commit to the end of its publish, so the live view shows the events in
    // the order they were stored.
    std::mutex _publishMutex;
};

}  // namespace tether

#pragma once
// The development collector: accepts POST /push-analytics with a JSON array of event objects,
// stores each event once by its "id" (in SQLite, or in ClickHouse: EventStore.h), as the exact
// text it arrived in, and counts duplicates. It can fail or delay a share of the requests on
// purpose. GET /stats gives the counters as JSON, GET / a live view of the events as they arrive
// (LiveView.h). Every error answer has a JSON body {"error": "..."}. Binds 127.0.0.1 by default and
// serves only requests whose Host names it on loopback (HttpServer.h). Every method is thread-safe;
// requests are read and checked on the server's loop threads, and answered from the writer's once
// stored.
//
// A batch is answered only once its store has it (committed and synced, with an SQLite file;
// inserted, with ClickHouse). The store's writer (StoreWriter.h) puts the batches that arrive
// while it writes into its next write, and a batch that fails is answered 503 alone.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "collector/EventStore.h"
#include "collector/HttpServer.h"
#include "collector/LiveView.h"

namespace tether {

class StoreWriter;

struct CollectorSettings {
    std::string bindAddress = "127.0.0.1";
    int port = 0;              // 0: any free port
    std::string databasePath;  // SQLite; empty: in memory
    // Elsewhere than SQLite: "clickhouse://HOST:PORT/DATABASE" (EventStore.h); empty: SQLite.
    std::string storeUrl;
    std::string storeUser;
    std::string storePassword;  // never printed
    double failRate = 0.0;      // share of requests answered 503 without storing anything
    int delayMs = 0;            // delay before answering...
    double delayRate = 1.0;     // ...this share of requests
    std::size_t maxBodyBytes = 4 * 1024 * 1024;  // larger bodies get 413
    int maxNestingDepth = 64;                    // of arrays and objects; deeper bodies get 400
    // A request's bytes must all arrive within this from its first (ms), or it gets 408.
    int requestDeadlineMs = 10'000;
    // Host names served beyond localhost, 127.0.0.1 and [::1]; any other Host gets 421.
    std::vector<std::string> allowedHosts;
    int loopThreads = 2;     // of the HTTP server
    std::uint64_t seed = 1;  // of the fault injection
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

class Collector {
  public:
    explicit Collector(CollectorSettings settings = {});
    ~Collector();
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // Opens the database, binds and starts serving; false with error set when it cannot.
    bool Start(std::string& error);
    void Stop();
    int Port() const { return _server ? _server->Port() : 0; }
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
    // The latest count stored events, oldest first, read from the store.
    std::vector<StoredEvent> LatestEvents(std::size_t count) const;
    // The count stored events just before the one with this id, oldest first, read from the
    // store; it may take a while (a query).
    std::vector<StoredEvent> EventsBefore(std::string_view id, std::size_t count) const;
    // Where the events are kept: "memory", a file, a clickhouse:// URL.
    std::string StoreWhere() const;

    struct Answer {
        int status;
        std::string body;  // JSON
    };
    // Takes one upload once its request is read: checks it, stores it with the group it joins,
    // and calls answer once stored or refused: at once on this thread for a refusal, on the
    // store's writer thread once stored or failed. The answer may outlive nothing but this.
    void Ingest(const std::string& contentType, std::string body,
                std::function<void(Answer)> answer);

    static constexpr const char* PATH = "/push-analytics";

  private:
    // Routes a request; on a loop thread.
    void Serve(IncomingRequest request, HttpReply reply);
    void HandlePush(IncomingRequest request, HttpReply reply);
    // The stats and the live view of a group just stored; on a writer's thread.
    void GroupStored(std::span<IngestBatch* const> group, int commits);
    void GroupAnswered(std::span<IngestBatch* const> group);
    bool Roll(double rate);

    CollectorSettings _settings;
    std::unique_ptr<HttpServer> _server;
    LiveView _liveView{*this, _settings.liveView};
    // Guards the counters, the settings and the random source; never held across a store call.
    mutable std::mutex _mutex;
    CollectorStats _stats;
    std::mt19937_64 _random;
    std::unique_ptr<EventStore> _store;
    std::unique_ptr<StoreWriter> _writer;
};

}  // namespace tether

#pragma once
// The collector's writer of its store. Batches are handed in from any thread; a writer thread
// (one, or as many as the store takes at once) stores every batch queued while it was busy as
// one group (up to a cap of rows and bytes, so that one group cannot hold the ones behind it for
// long), then reports the group and calls its batches' completions, in the order they were
// handed in; with several writers, groups finish in any order. Nothing is answered before its
// group is stored or failed. _mutex guards the queue and whether the threads started
// or are stopping.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "collector/EventStore.h"

namespace tether {

struct StoreWriterLimits {
    std::size_t maxGroupRows = 10'000;
    std::size_t maxGroupBytes = 4 * 1024 * 1024;  // of the events' texts
};

class StoreWriter {
  public:
    using Done = std::function<void(IngestBatch&)>;
    // Called on the writer's thread after each group, before its batches' completions: with the
    // group and the commits that stored it.
    using GroupDone = std::function<void(std::span<IngestBatch* const>, int commits)>;
    // Called on the writer's thread after the group's completions.
    using GroupAnswered = std::function<void(std::span<IngestBatch* const>)>;

    StoreWriter(EventStore& store, StoreWriterLimits limits, GroupDone groupDone,
                GroupAnswered groupAnswered = nullptr);
    ~StoreWriter();  // Stop
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // Batches handed in before the start wait for it, and go in one group.
    void Start();
    // Stores what is queued, then ends the thread; later batches fail at once. Once stopped, a
    // writer does not start again.
    void Stop();
    // done runs on the writer's thread (or on the caller's, once stopped).
    void Submit(std::shared_ptr<IngestBatch> batch, Done done);

  private:
    struct Queued {
        std::shared_ptr<IngestBatch> batch;
        Done done;
        std::size_t bytes;  // of its events' texts
    };
    void Run();

    EventStore& _store;
    const StoreWriterLimits _limits;
    GroupDone _groupDone;
    GroupAnswered _groupAnswered;
    std::mutex _mutex;
    std::condition_variable _queued;
    std::deque<Queued> _queue;
    bool _stopping = false;
    std::vector<std::thread> _threads;
};

}  // namespace tether

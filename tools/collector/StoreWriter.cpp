/*
 * Queues batches from many threads and has writer threads store them in groups. Submit appends to
 * the queue and wakes a thread; Run takes a group under the lock, then stores it and makes the
 * callbacks with the lock released, so Submit does not wait for storage. Stop lets the threads
 * drain the queue before it joins them.
 */
#include "collector/StoreWriter.h"

#include <algorithm>

namespace tether {

StoreWriter::StoreWriter(EventStore& store, StoreWriterLimits limits, GroupDone groupDone,
                         GroupAnswered groupAnswered)
    : _store(store),
      _limits(limits),
      _groupDone(std::move(groupDone)),
      _groupAnswered(std::move(groupAnswered)) {}

StoreWriter::~StoreWriter() {
    Stop();
}

void StoreWriter::Start() {
    std::lock_guard lock(_mutex);
    if (_stopping || !_threads.empty()) return;
    for (int i = 0; i < std::max(1, _store.Writers()); ++i)
        _threads.emplace_back([this] { Run(); });
}

void StoreWriter::Stop() {
    std::deque<Queued> neverStarted;
    {
        std::lock_guard lock(_mutex);
        if (_stopping) return;
        _stopping = true;
        // Without threads nobody would drain the queue, so its batches are failed below, outside
        // the lock, where a completion may call Submit again.
        if (_threads.empty()) neverStarted.swap(_queue);
    }
    _queued.notify_all();
    // Joined without the lock, which Run needs to finish. A completion on a writer thread must not
    // call Stop, as the thread would join itself.
    for (std::thread& thread : _threads) thread.join();
    _threads.clear();
    for (Queued& queued : neverStarted) {
        queued.batch->failure = "the collector is stopping";
        queued.done(*queued.batch);
    }
}

void StoreWriter::Submit(std::shared_ptr<IngestBatch> batch, Done done) {
    // Counted once, outside the lock, however often a full group leaves the batch for the next.
    std::size_t bytes = 0;
    for (const IngestEvent& event : batch->events) bytes += event.raw.size();
    {
        std::lock_guard lock(_mutex);
        if (!_stopping) {
            _queue.push_back({std::move(batch), std::move(done), bytes});
            _queued.notify_one();
            return;
        }
    }
    batch->failure = "the collector is stopping";
    done(*batch);
}

void StoreWriter::Run() {
    std::vector<Queued> group;
    std::vector<IngestBatch*> batches;
    while (true) {
        {
            std::unique_lock lock(_mutex);
            _queued.wait(lock, [&] { return _stopping || !_queue.empty(); });
            // An empty queue here means stopping; while batches remain, the thread keeps storing
            // them.
            if (_queue.empty()) return;
            std::size_t rows = 0;
            std::size_t bytes = 0;
            while (!_queue.empty()) {
                const Queued& next = _queue.front();
                std::size_t nextRows = next.batch->events.size();
                // The first batch goes in whatever its size, or one above the limits would block
                // the queue forever. With 10,000 rows allowed, batches of 6,000, 3,000 and 2,000
                // give a group of 9,000, and the third waits.
                if (!group.empty() && (rows + nextRows > _limits.maxGroupRows ||
                                       bytes + next.bytes > _limits.maxGroupBytes)) {
                    break;
                }
                rows += nextRows;
                bytes += next.bytes;
                group.push_back(std::move(_queue.front()));
                _queue.pop_front();
            }
        }
        batches.clear();
        // These plain pointers stay valid because group owns the batches until it is cleared after
        // the last callback.
        for (Queued& queued : group) batches.push_back(queued.batch.get());
        int commits = 0;
        try {
            commits = _store.StoreGroup(batches);
        } catch (const std::exception& error) {
            // Nothing leaves this thread: the group fails, and the writer goes on.
            for (IngestBatch* batch : batches) {
                batch->failure = std::string("storage failed: ") + error.what();
                batch->accepted = 0;
                batch->duplicates = 0;
                batch->stored.clear();
            }
        }
        if (_groupDone) _groupDone(batches, commits);
        for (Queued& queued : group) queued.done(*queued.batch);
        if (_groupAnswered) _groupAnswered(batches);
        group.clear();
    }
}

}  // namespace tether

#pragma once
// Event records on their way from the game's threads to the render worker. A record is copied,
// compact, into chunks of 64 KiB that are used again once rendered, so a steady stream of events
// allocates nothing and a burst costs its records' bytes, not their lines'. Pushing never waits
// for the worker: when the disk is behind, the store holds the renderer back and the records wait
// here, compact (that is the back-pressure the game's thread never feels).
//
// Threads: Push, WaitUntilHandled, WaitUntilAllHandled and the counts from any thread; Take and
// GiveBack on the render worker only; MarkHandled from whichever worker finishes records. One
// mutex (_mutex) guards every field; _recordsChanged wakes the worker (also out of a linger, when
// someone starts waiting for records to be handled), _handledChanged wakes those waiting.
//
// Owned by the EventFileWriter.

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace tether {

class RecordQueue {
  public:
    static constexpr std::size_t CHUNK_BYTES = 64 * 1024;
    static constexpr std::size_t MAX_SPARE_CHUNKS = 2;
    // Which records count when dropped: the queue carries records that make no line (a change of
    // the shared fields), and a count of lost events must not include them.
    using Counted = bool (*)(std::string_view record);

    explicit RecordQueue(Counted counted = nullptr) : _counted(counted) {}

    struct Chunk {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::size_t capacity = 0;

        // Calls visit(record) for each record in the chunk, in push order.
        template <typename Visit>
        void ForEach(Visit&& visit) const;
    };

    // Copies the record in; gives its sequence number (1, 2, ...). After Close the record is
    // dropped at once: counted handled, and dropped if it counts.
    std::uint64_t Push(std::string_view record);

    // How long a worker that holds lines not handed on yet waits for more (real seconds): a
    // stream of events then leaves in batches of some files' worth, not of the few that came
    // since the last round.
    static constexpr double LINGER_SECONDS = 20e-6;

    // Waits until records wait or the queue stops; moves them into `taken` (which must be empty).
    // With `linger` (the caller holds lines not handed on yet), it waits LINGER_SECONDS at most,
    // and not at all while anyone waits for records to be handled, and may give true with
    // `taken` empty: time to hand the lines on. False when it stopped and nothing is left to take.
    bool Take(std::vector<Chunk>& taken, bool linger = false);
    // The rendered chunks back: the last ones are kept for Push to fill again.
    void GiveBack(std::vector<Chunk>& chunks);
    // Records finished with: written, made no line, or dropped; `counted` of them count.
    void MarkHandled(std::uint64_t records, std::uint64_t counted);

    // Take stops waiting, and gives false once nothing is left.
    void Stop();
    // No more records come in: those not taken yet are dropped (counted handled); gives how many
    // of them count.
    std::uint64_t Close();

    bool WaitUntilHandled(std::uint64_t sequence, double timeoutSeconds) const;
    bool WaitUntilAllHandled(double timeoutSeconds) const;
    std::uint64_t Pending() const;         // pushed, not handled
    std::uint64_t CountedPending() const;  // of those, the ones that count
    std::uint64_t DroppedAfterClose() const;

  private:
    // Waits until done() holds, under the lock, for timeoutSeconds of real time at most.
    template <typename Done>
    bool WaitFor(double timeoutSeconds, Done done) const;
    bool Counts(std::string_view record) const { return _counted == nullptr || _counted(record); }

    const Counted _counted;
    mutable std::mutex _mutex;
    mutable std::condition_variable _recordsChanged;
    mutable std::condition_variable _handledChanged;
    std::vector<Chunk> _chunks;
    std::vector<Chunk> _spareChunks;
    std::uint64_t _pushed = 0;
    std::uint64_t _handled = 0;
    std::uint64_t _countedPushed = 0;
    std::uint64_t _countedHandled = 0;
    std::uint64_t _droppedAfterClose = 0;
    mutable int _waitingForHandled = 0;  // threads in WaitUntilHandled or WaitUntilAllHandled
    bool _workerWaiting = false;
    bool _stopping = false;
    bool _closed = false;
};

template <typename Visit>
void RecordQueue::Chunk::ForEach(Visit&& visit) const {
    for (std::size_t at = 0; at < size;) {
        std::uint32_t length;
        std::memcpy(&length, bytes.get() + at, sizeof length);
        visit(std::string_view(bytes.get() + at + sizeof length, length));
        at += sizeof length + length;
    }
}

}  // namespace tether

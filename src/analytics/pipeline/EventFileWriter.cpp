#include "analytics/pipeline/EventFileWriter.h"

#include <pthread.h>

#include <chrono>

#include "analytics/pipeline/detail/EventRecord.h"

namespace tether {
namespace {

// Only requests become lines; a record of the shared fields dropped loses no event.
bool IsEventRecord(std::string_view record) {
    return detail::ReadKind(record) == detail::RecordKind::Request;
}

}  // namespace

EventFileWriter::EventFileWriter(std::string folder, const IClock& clock, MainLoop& mainLoop,
                                 const AnalyticsLogger& logger, tether::Log& engineLog)
    : _queue(&IsEventRecord),
      _store(std::move(folder), clock, mainLoop, logger, engineLog,
             [this](std::uint64_t records, std::uint64_t events) {
                 _queue.MarkHandled(records, events);
             }) {}

EventFileWriter::~EventFileWriter() {
    Stop(STOP_SECONDS);
}

void EventFileWriter::Start(int maxEventsPerFile, RecordRenderer renderer,
                            std::function<void()> ready) {
    if (_renderWorker.joinable() || _stopped) return;
    // The store's listing is queued first, so no batch is written before it.
    _store.Start(maxEventsPerFile, std::move(ready));
    _renderWorker = std::jthread([this, renderer = std::move(renderer)]() mutable {
        ::pthread_setname_np(::pthread_self(), "events-render");
        RunRender(std::move(renderer));
    });
}

bool EventFileWriter::Stop(double timeoutSeconds) {
    if (_stopped) return true;
    _stopped = true;
    _store.EndCallbacks();
    // Records are written only once the render worker runs: a writer never started has none on
    // their way.
    bool written = _renderWorker.joinable() ? WaitUntilIdle(std::max(0.0, timeoutSeconds))
                                            : _queue.Pending() == 0;
    if (!written) _store.Abandon();
    _queue.Stop();
    if (_renderWorker.joinable()) _renderWorker.join();
    // Pushed while the render worker ended: never rendered, counted lost.
    _queue.Close();
    _store.Stop();
    return written;
}

bool EventFileWriter::WaitUntilIdle(double timeoutSeconds) const {
    using Clock = std::chrono::steady_clock;
    auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(timeoutSeconds));
    // Records count as handled once the store has written them, so the store comes second.
    if (!_queue.WaitUntilAllHandled(timeoutSeconds)) return false;
    double left = std::chrono::duration<double>(end - Clock::now()).count();
    return _store.WaitUntilIdle(std::max(0.0, left));
}

void EventFileWriter::RunRender(RecordRenderer renderer) {
    std::vector<RecordQueue::Chunk> chunks;
    EventFileStore::Batch batch;
    // Writes the batch's lines; the batch's bytes are whole only once it is finished.
    detail::JsonWriter lines(batch.bytes);
    auto submit = [&] {
        lines.Finish();
        _store.Submit(batch);
        lines.Restart(batch.bytes);
    };
    bool holding = false;  // lines rendered and not handed to the store yet
    while (_queue.Take(chunks, holding)) {
        if (chunks.empty()) {  // nothing more came: the lines go
            submit();
            holding = false;
            continue;
        }
        for (const RecordQueue::Chunk& chunk : chunks) {
            chunk.ForEach([&](std::string_view record) {
                ++batch.records;
                bool event = IsEventRecord(record);
                if (event) ++batch.events;
                if (_store.Abandoning()) {
                    if (event) ++batch.dropped;
                    return;
                }
                if (renderer.Render(record, lines)) {
                    lines.Put('\n');
                    batch.ends.push_back(lines.Size());
                }
                // Cut at the record that fills it, so that a batch's buffer keeps one size.
                if (lines.Size() >= SUBMIT_BYTES) submit();
            });
        }
        _queue.GiveBack(chunks);
        holding = batch.records > 0;
    }
    if (batch.records > 0) submit();
    lines.Finish();
}

std::int64_t EventFileWriter::EventsLost() const {
    return _store.EventsLost() + static_cast<std::int64_t>(_queue.DroppedAfterClose());
}

std::size_t EventFileWriter::FilesLeft() const {
    bool pending = _queue.Pending() > 0 || _store.StartPending();
    return _store.FilesOnDisk() + (pending ? 1 : 0);
}

}  // namespace tether

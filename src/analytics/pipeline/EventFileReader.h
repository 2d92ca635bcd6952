#pragma once
// Reads a finished event file for upload. Each line is checked before it may be sent; a line
// that may not (not one whole JSON object in valid UTF-8, too long, a torn end) is moved to the
// quarantine file beside the event folder, with its file name and place, and never uploaded.
// Lines are read in pieces, so a huge line never sits in memory whole.
//
// Quarantine file: one entry per line, "file name \t line number \t byte offset \t reason \t
// the line's bytes as they were" ended by a line feed. It is kept for inspection, never sent.
// Its entries are also the record of what was moved: a line whose file name, line number and
// offset are there already is not moved again, in this run or a later one.
//
// Used by the event-file writer's worker only (one thread).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Log.h"

namespace tether {

class EventFileReader {
  public:
    static constexpr std::size_t DEFAULT_MAX_LINE_BYTES = 1024 * 1024;

    struct Result {
        bool readable = true;            // false: the file exists but could not be read now
        std::vector<std::string> lines;  // the whole lines that may be sent
        std::size_t quarantined = 0;     // lines moved to the quarantine file by this read
        std::string firstReason;         // why the first of them was (for the log)
    };

    // quarantinePath: the quarantine file, created on the first bad line.
    EventFileReader(std::string quarantinePath, tether::Log& engineLog)
        : _quarantinePath(std::move(quarantinePath)), _engineLog(engineLog) {}

    // Before the first read.
    void SetMaxLineBytes(std::size_t bytes) { _maxLineBytes = bytes; }
    const std::string& QuarantinePath() const { return _quarantinePath; }
    Result Read(const std::string& path);
    // The lines of a file whose every line may be sent as it is, read without a trace: nothing is
    // logged or moved. None when a line may not, or the file cannot be read now, so that its Read
    // does what that asks.
    std::optional<std::vector<std::string>> ReadIfClean(const std::string& path);
    // Lines written to the quarantine file in this run. Any thread.
    std::int64_t LinesQuarantined() const { return _linesQuarantined.load(); }

  private:
    class Entry;
    // cleanOnly: stops at the first line that may not be sent, moving nothing.
    Result ReadFile(const std::string& path, bool cleanOnly, bool& clean);
    bool OpenQuarantine();
    // Reads the places of the entries already in the quarantine file, once.
    void LoadRecord();

    const std::string _quarantinePath;
    tether::Log& _engineLog;
    std::size_t _maxLineBytes = DEFAULT_MAX_LINE_BYTES;
    AppendFile _quarantine;
    bool _quarantineFailed = false;  // said once
    // "file name \t line number \t offset" of every line in the quarantine file.
    std::set<std::string, std::less<>> _recorded;
    bool _recordLoaded = false;
    std::atomic<std::int64_t> _linesQuarantined{0};
    std::vector<char> _buffer;  // kept from read to read
};

}  // namespace tether

#include "analytics/pipeline/EventFileReader.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "analytics/pipeline/detail/EventLineCheck.h"

namespace tether {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t READ_BYTES = 64 * 1024;

}  // namespace

// One bad line on its way into the quarantine file, written in pieces. A write that fails cuts
// the file back to where the entry began, so no half entry stays.
class EventFileReader::Entry {
  public:
    // file null: the line goes nowhere.
    Entry(AppendFile* file, const std::string& header)
        : _file(file), _start(file ? file->Size() : -1), _buffer(header), _ok(_start >= 0) {}
    // The line's place, when it is to be recorded.
    std::string place;
    void Append(const char* bytes, std::size_t size) {
        if (!_ok) return;
        _buffer.append(bytes, size);
        if (_buffer.size() >= READ_BYTES) Flush();
    }
    bool Finish() {
        if (_ok) {
            _buffer += '\n';
            Flush();
        }
        return _ok;
    }

  private:
    void Flush() {
        if (_ok && !_file->Write(_buffer)) {
            _file->Truncate(_start);
            _ok = false;
        }
        _buffer.clear();
    }

    AppendFile* _file;
    std::int64_t _start;
    std::string _buffer;
    bool _ok;
};

void EventFileReader::LoadRecord() {
    if (_recordLoaded) return;
    _recordLoaded = true;
    std::ifstream in(_quarantinePath, std::ios::binary);
    if (!in.is_open()) return;
    // Only the first three fields of each entry are kept; a long line is skipped in pieces.
    std::string place;
    int tabs = 0;
    bool skipping = false;
    // Not _buffer: a read is under way in it.
    std::vector<char> buffer(READ_BYTES);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        auto got = static_cast<std::size_t>(in.gcount());
        for (std::size_t i = 0; i < got; ++i) {
            char c = buffer[i];
            if (c == '\n') {
                place.clear();
                tabs = 0;
                skipping = false;
            } else if (skipping) {
                continue;
            } else if (c == '\t' && ++tabs == 3) {
                _recorded.insert(place);
                skipping = true;
            } else if (place.size() < 4096) {
                place += c;
            } else {
                skipping = true;
            }
        }
    }
}

bool EventFileReader::OpenQuarantine() {
    if (_quarantine.IsOpen()) return true;
    if (_quarantine.Open(_quarantinePath)) {
        // An entry torn by a crash must not run into the next one.
        if (!_quarantine.EndsWithLineFeed() && !_quarantine.Write("\n")) _quarantine.Close();
    }
    if (_quarantine.IsOpen()) return true;
    if (!_quarantineFailed) {
        _engineLog.Error("analytics: cannot write the quarantine file " + _quarantinePath + ": " +
                         _quarantine.Error() + "; lines that cannot be sent are dropped");
    }
    _quarantineFailed = true;
    return false;
}

EventFileReader::Result EventFileReader::Read(const std::string& path) {
    bool clean = true;
    return ReadFile(path, /*cleanOnly=*/false, clean);
}

std::optional<std::vector<std::string>> EventFileReader::ReadIfClean(const std::string& path) {
    bool clean = true;
    Result result = ReadFile(path, /*cleanOnly=*/true, clean);
    if (!clean || !result.readable) return std::nullopt;
    return std::move(result.lines);
}

EventFileReader::Result EventFileReader::ReadFile(const std::string& path, bool cleanOnly,
                                                  bool& clean) {
    Result result;
    std::string name = fs::path(path).filename().string();
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        clean = false;
        // A file that exists but cannot be read now (out of descriptors, an I/O error) is not an
        // empty file: keep it for a later pass instead of deleting its events.
        std::error_code existsError;
        result.readable = !fs::exists(path, existsError);
        return result;
    }

    std::string line;                  // the line so far, while it is within the limit
    std::unique_ptr<Entry> overLimit;  // the quarantine entry of a line over the limit
    std::int64_t lineNumber = 1;
    std::int64_t lineStart = 0;  // byte offset of the line in the file
    std::int64_t offset = 0;
    // The entry a bad line goes to; one that goes nowhere when it was moved by an earlier read
    // or the quarantine cannot be written.
    auto reject = [&](const std::string& reason) {
        if (cleanOnly) {
            clean = false;
            return std::make_unique<Entry>(nullptr, std::string());
        }
        LoadRecord();
        std::string place =
            name + '\t' + std::to_string(lineNumber) + '\t' + std::to_string(lineStart);
        if (_recorded.contains(place)) return std::make_unique<Entry>(nullptr, std::string());
        if (result.quarantined++ == 0) result.firstReason = reason;
        auto entry = std::make_unique<Entry>(OpenQuarantine() ? &_quarantine : nullptr,
                                             place + '\t' + reason + '\t');
        entry->place = std::move(place);
        return entry;
    };
    // A line is recorded once its entry is whole in the file; one that failed is tried again by
    // a later read.
    auto finish = [&](std::unique_ptr<Entry> entry) {
        if (!entry || !entry->Finish()) return;
        ++_linesQuarantined;
        _recorded.insert(std::move(entry->place));
    };

    std::vector<char>& buffer = _buffer;
    buffer.resize(READ_BYTES);
    while (in && clean) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        const char* at = buffer.data();
        const char* end = at + got;
        while (at < end && clean) {
            const char* feed = static_cast<const char*>(std::memchr(at, '\n', end - at));
            const char* pieceEnd = feed ? feed : end;
            auto pieceSize = static_cast<std::size_t>(pieceEnd - at);
            if (!overLimit && line.size() + pieceSize > _maxLineBytes) {
                overLimit = reject("longer than the line limit of " +
                                   std::to_string(_maxLineBytes) + " bytes");
                overLimit->Append(line.data(), line.size());
                line.clear();
                line.shrink_to_fit();
            }
            if (overLimit) {
                overLimit->Append(at, pieceSize);
            } else {
                line.append(at, pieceSize);
            }
            offset += static_cast<std::int64_t>(pieceSize);
            if (!feed) break;
            // A whole line.
            if (overLimit) {
                finish(std::move(overLimit));
            } else if (!line.empty()) {
                std::string reason = detail::CheckSendableLine(line, _maxLineBytes);
                if (reason.empty()) {
                    result.lines.push_back(std::move(line));
                } else {
                    auto entry = reject(reason);
                    entry->Append(line.data(), line.size());
                    finish(std::move(entry));
                }
            }
            line.clear();
            offset += 1;
            lineStart = offset;
            ++lineNumber;
            at = feed + 1;
        }
    }
    if (!clean) return result;
    if (in.bad()) {
        result.readable = false;
        result.lines.clear();
        return result;
    }
    // Text after the last line feed: a whole event that only lacks its line feed goes up like
    // any other; a line torn by a crash mid-append fails the check and is kept for inspection.
    if (overLimit) {
        finish(std::move(overLimit));
    } else if (!line.empty()) {
        std::string reason = detail::CheckSendableLine(line, _maxLineBytes);
        if (reason.empty()) {
            result.lines.push_back(std::move(line));
        } else {
            auto entry = reject("no line feed at its end (torn): " + reason);
            entry->Append(line.data(), line.size());
            finish(std::move(entry));
        }
    }
    return result;
}

}  // namespace tether

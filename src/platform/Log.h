#pragma once
// The engine log. Sinks receive every line; writing is thread-safe.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tether {

// In rising order of importance; a sink may drop the lines below its level.
enum class LogLevel { Debug, Info, Warning, Error };

const char* LogLevelName(LogLevel level);
// "debug", "info", "warning" or "error"; false for any other name.
bool LogLevelFromName(std::string_view name, LogLevel& level);

class ILogSink {
  public:
    virtual ~ILogSink() = default;
    virtual void Write(LogLevel level, std::string_view message) = 0;
    // The least important level this sink keeps; lines below it may be left unformatted.
    virtual LogLevel Minimum() const { return LogLevel::Debug; }
};

class Log {
  public:
    void AddSink(std::shared_ptr<ILogSink> sink);
    void RemoveSink(const std::shared_ptr<ILogSink>& sink);
    void Write(LogLevel level, std::string_view message);
    void Debug(std::string_view message) { Write(LogLevel::Debug, message); }
    void Info(std::string_view message) { Write(LogLevel::Info, message); }
    void Warning(std::string_view message) { Write(LogLevel::Warning, message); }
    void Error(std::string_view message) { Write(LogLevel::Error, message); }
    // Whether any sink keeps lines of this level: a line nobody keeps need not be built. Any
    // thread, without the lock.
    bool Keeps(LogLevel level) const {
        return _enabled.load(std::memory_order_relaxed) &&
               static_cast<int>(level) >= _minimum.load(std::memory_order_relaxed);
    }
    // A log switched off drops every line (on at first). Any thread.
    void SetEnabled(bool enabled) { _enabled.store(enabled, std::memory_order_relaxed); }
    bool Enabled() const { return _enabled.load(std::memory_order_relaxed); }

  private:
    void UpdateMinimum();  // caller holds _mutex

    std::mutex _mutex;
    std::vector<std::shared_ptr<ILogSink>> _sinks;
    // Read by every thread on every line asked for, written almost never: on a cache line of
    // their own, so that writes to whatever sits next to the log never make those reads miss.
    // The lowest Minimum() of the sinks; above every level while there is none.
    alignas(64) std::atomic<int> _minimum{static_cast<int>(LogLevel::Error) + 1};
    std::atomic<bool> _enabled{true};
    char _ownLine[64 - sizeof(std::atomic<int>) - sizeof(std::atomic<bool>)] = {};
};

// Keeps every line in memory; tests read them back.
class CapturingLogSink : public ILogSink {
  public:
    struct Line {
        LogLevel level;
        std::string message;
    };
    void Write(LogLevel level, std::string_view message) override;
    std::vector<Line> Lines() const;
    std::vector<std::string> Messages(LogLevel level) const;
    bool Contains(std::string_view fragment) const;
    void Clear();

  private:
    mutable std::mutex _mutex;
    std::vector<Line> _lines;
};

}  // namespace tether

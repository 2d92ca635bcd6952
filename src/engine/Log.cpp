/*
 * Passes log lines to a list of sinks and offers a sink that keeps them in memory. AddSink and
 * RemoveSink change the list under the mutex and then refresh _minimum, the lowest level a sink
 * asks for. CapturingLogSink has its own mutex, so lines can be read while others are being
 * written.
 */
#include "platform/Log.h"

#include <algorithm>

namespace tether {

const char* LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "debug";
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    // Reached by a value outside the enum.
    return "info";
}

// The match is exact, including case; without one, level keeps its old value.
bool LogLevelFromName(std::string_view name, LogLevel& level) {
    for (LogLevel candidate :
         {LogLevel::Debug, LogLevel::Info, LogLevel::Warning, LogLevel::Error}) {
        if (name == LogLevelName(candidate)) {
            level = candidate;
            return true;
        }
    }
    return false;
}

void Log::AddSink(std::shared_ptr<ILogSink> sink) {
    std::lock_guard lock(_mutex);
    _sinks.push_back(std::move(sink));
    UpdateMinimum();
}

void Log::RemoveSink(const std::shared_ptr<ILogSink>& sink) {
    std::lock_guard lock(_mutex);
    _sinks.erase(std::remove(_sinks.begin(), _sinks.end(), sink), _sinks.end());
    UpdateMinimum();
}

void Log::UpdateMinimum() {
    // One above Error, which stays when there are no sinks. With a Debug and a Warning sink the
    // result is Debug.
    int minimum = static_cast<int>(LogLevel::Error) + 1;
    for (const auto& sink : _sinks) minimum = std::min(minimum, static_cast<int>(sink->Minimum()));
    _minimum.store(minimum, std::memory_order_relaxed);
}

void Log::Write(LogLevel level, std::string_view message) {
    if (!Enabled()) return;
    std::lock_guard lock(_mutex);
    // Called under the lock, so each sink gets lines from several threads one at a time.
    for (auto& sink : _sinks) sink->Write(level, message);
}

void CapturingLogSink::Write(LogLevel level, std::string_view message) {
    std::lock_guard lock(_mutex);
    // Copied, as the view need not outlive the call.
    _lines.push_back({level, std::string(message)});
}

std::vector<CapturingLogSink::Line> CapturingLogSink::Lines() const {
    std::lock_guard lock(_mutex);
    return _lines;
}

std::vector<std::string> CapturingLogSink::Messages(LogLevel level) const {
    std::lock_guard lock(_mutex);
    std::vector<std::string> out;
    for (const auto& line : _lines) {
        if (line.level == level) out.push_back(line.message);
    }
    return out;
}

bool CapturingLogSink::Contains(std::string_view fragment) const {
    std::lock_guard lock(_mutex);
    return std::any_of(_lines.begin(), _lines.end(), [&](const Line& line) {
        return line.message.find(fragment) != std::string::npos;
    });
}

void CapturingLogSink::Clear() {
    std::lock_guard lock(_mutex);
    _lines.clear();
}

}  // namespace tether

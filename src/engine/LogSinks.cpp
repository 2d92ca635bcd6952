/*
 * Writes log lines to stderr, stdout or a file opened for appending, and closes only a file it
 * opened itself.
 */
#include "engine/LogSinks.h"

namespace tether {

StreamLogSink::StreamLogSink(const std::string& path, LogLevel minimum) : _minimum(minimum) {
    if (path.empty()) {
        _file = stderr;
    } else if (path == "-") {
        _file = stdout;
    } else {
        _file = std::fopen(path.c_str(), "a");
        _owned = true;
    }
}

StreamLogSink::~StreamLogSink() {
    if (_owned && _file) std::fclose(_file);
}

void StreamLogSink::Write(LogLevel level, std::string_view message) {
    if (!_file || level < _minimum) return;
    const char* prefix = level == LogLevel::Error     ? "error: "
                         : level == LogLevel::Warning ? "warning: "
                                                      : "";
    // The length is passed along because a string_view need not end in a zero.
    std::fprintf(_file, "%s%.*s\n", prefix, static_cast<int>(message.size()), message.data());
    // Flushed so that each line is handed over at once.
    std::fflush(_file);
}

}  // namespace tether

/*
 * Keeps one terminal line current by remembering the text last written, so that Show writes only
 * on a change and Clear erases only what Show left.
 */
#include "StatusLine.h"

#include <unistd.h>

#include <cmath>

namespace tether {

StatusLine::StatusLine() : _out(stderr), _enabled(isatty(STDERR_FILENO) != 0) {}

void StatusLine::Show(const std::string& text) {
    if (!_enabled || text == _shown) return;
    // Back to the line's start, the old text erased to its end, the new one in its place.
    std::fprintf(_out, "\r\x1b[K%s", text.c_str());
    std::fflush(_out);
    _shown = text;
}

void StatusLine::Clear() {
    if (!_enabled || _shown.empty()) return;
    std::fputs("\r\x1b[K", _out);
    std::fflush(_out);
    _shown.clear();
}

std::string StatusLine::DrainText(const PipelineStats& stats, double drainSecondsLeft) {
    auto seconds = [](double value) {
        // Rounded up and never negative: 0.2 reads "1 s", and a time already past reads "0 s".
        return std::to_string(static_cast<long long>(std::ceil(std::max(0.0, value)))) + " s";
    };
    // A failure comes before the file count, so it shows whatever filesLeft is.
    if (stats.lastFailure) {
        return "upload failed: " + stats.lastFailure->error + "; next try in " +
               seconds(stats.lastFailure->secondsToNextTry);
    }
    // Passed to Show, the empty text erases the line.
    if (stats.filesLeft == 0) return {};
    return "uploading: " + std::to_string(stats.filesLeft) +
           (stats.filesLeft == 1 ? " event file" : " event files") + " left (" +
           seconds(drainSecondsLeft) + " of the drain left)";
}

}  // namespace tether

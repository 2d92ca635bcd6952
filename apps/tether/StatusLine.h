#pragma once
// One line of status on the terminal, rewritten in place and cleared when the wait it tells of
// ends: what the drain waits for, or why uploads fail and when the next try is. Only on a
// terminal: in a pipe or a file it writes nothing. Main thread.

#include <cstdio>
#include <string>

#include "analytics/pipeline/Lifecycle.h"

namespace tether {

class StatusLine {
  public:
    // Writes to stderr when it is a terminal.
    StatusLine();
    // Writes to out when enabled (for tests).
    StatusLine(std::FILE* out, bool enabled) : _out(out), _enabled(enabled) {}
    ~StatusLine() { Clear(); }
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // Shows text in place of the last one; the same text again writes nothing.
    void Show(const std::string& text);
    void Clear();
    bool Enabled() const { return _enabled; }

    // What a drain shows: the last upload failure and the next try, or the files still going up.
    static std::string DrainText(const PipelineStats& stats, double drainSecondsLeft);

  private:
    std::FILE* _out = stderr;
    bool _enabled = false;
    std::string _shown;
};

}  // namespace tether

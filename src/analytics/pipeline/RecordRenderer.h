#pragma once
// Makes event lines from the records the manager pushes: a request becomes its event's JSON
// line, with the first of its "Track event" log lines (the store writes the line's own as it
// appends it), unless the settings leave its name out; a record of the shared fields changes the
// fields of the lines that follow. Keeps no link to the tracker: it is made with what it needs
// and handed to the writer as a value.
//
// Threads: one at a time; once handed to the writer, the render worker's alone. No locks; the
// logger it writes to is thread-safe.

#include <string>
#include <string_view>
#include <vector>

#include "analytics/events/EventLine.h"
#include "analytics/storage/AnalyticsLogger.h"

namespace tether {

class RecordRenderer {
  public:
    // enabledEvents: the names written; empty writes every event.
    RecordRenderer(const AnalyticsLogger& logger, std::vector<std::string> enabledEvents);

    // Appends the record's line (no line feed) to `lines`; false, with nothing appended, when the
    // record makes no line (a name left out, a change of the shared fields).
    bool Render(std::string_view record, std::string& lines);
    // The same, written through the writer of a batch of lines.
    bool Render(std::string_view record, detail::JsonWriter& lines);

  private:
    const AnalyticsLogger* _logger;
    std::vector<std::string> _enabledEvents;
    EventLine _line;
    std::string _logScratch;  // log messages, built without an allocation each
};

}  // namespace tether

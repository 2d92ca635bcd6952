#pragma once
// Log sinks of the host: standard error, or a file.

#include <cstdio>
#include <string>

#include "platform/Log.h"

namespace tether {

class StreamLogSink : public ILogSink {
  public:
    // Writes to stderr when path is empty, to stdout when it is "-"; otherwise appends to the file.
    // Lines below the minimum level are dropped.
    explicit StreamLogSink(const std::string& path = {}, LogLevel minimum = LogLevel::Debug);
    ~StreamLogSink() override;
    bool IsOpen() const { return _file != nullptr; }
    void Write(LogLevel level, std::string_view message) override;
    LogLevel Minimum() const override { return _minimum; }

  private:
    std::FILE* _file = nullptr;
    bool _owned = false;
    LogLevel _minimum;
};

}  // namespace tether

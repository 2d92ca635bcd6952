#pragma once
// An attribution SDK that records its start instead of talking to a network. It can be told to
// fail its start. Every call is written to the engine log as "Attribution: <call>". Main thread
// only.

#include <string>

#include "platform/Log.h"
#include "platform/sdk/AttributionSdk.h"

namespace tether {

class RecordingAttributionSdk final : public IAttributionSdk {
  public:
    static constexpr const char* VERSION = "4.38.0-recording";

    explicit RecordingAttributionSdk(Log* log = nullptr) : _log(log) {}

    void Start(TokenSource tokenSource) override;
    bool IsStarted() const override { return _started; }
    std::string SdkVersion() const override { return VERSION; }

    void SetStartSucceeds(bool succeeds) { _startSucceeds = succeeds; }
    int StartCalls() const { return _startCalls; }
    // The token read at the last start.
    const std::string& Token() const { return _token; }

  private:
    Log* _log;
    bool _startSucceeds = true;
    bool _started = false;
    int _startCalls = 0;
    std::string _token;
};

}  // namespace tether

#pragma once
// A social SDK that records what it is asked instead of talking to a network. Tests and the
// headless runner tell it how its start goes: succeed or fail, and complete at once, on the
// main loop, or only when CompletePendingInits is called. Every call is also written to the
// engine log as "SocialSdk: <call>". Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/sdk/SocialSdk.h"

namespace tether {

class RecordingSocialSdk final : public ISocialSdk {
  public:
    enum class Completion {
        Immediate,  // inside Init
        Posted,     // at the main loop's next pass (needs a main loop)
        Held,       // when CompletePendingInits is called
    };

    struct InitCall {
        SocialSdkSettings settings;
        std::string locale;
        std::string authResponse;
        bool hasCompletion = false;
        bool hasHideHandler = false;
    };

    // The log and the main loop are optional; without a main loop, Posted acts as Immediate.
    explicit RecordingSocialSdk(SocialSdkSettings stored = {}, Log* log = nullptr,
                                MainLoop* mainLoop = nullptr);

    void Init(InitDelegate onInitComplete, HideDelegate onHideUnity = {},
              const std::string& authResponse = {}) override;
    void Init(const SocialSdkSettings& settings, const std::string& locale,
              InitDelegate onInitComplete, HideDelegate onHideUnity,
              const std::string& authResponse) override;
    const SocialSdkSettings& StoredSettings() const override { return _stored; }
    bool IsInitialized() const override { return _initialized; }
    void ActivateApp() override;

    // How the next starts go. A failed start leaves the SDK uninitialised but still calls the
    // completion handler; a later successful start initialises it.
    void SetInitSucceeds(bool succeeds) { _initSucceeds = succeeds; }
    void SetCompletion(Completion completion) { _completion = completion; }
    // Finishes the held starts in order; returns how many.
    int CompletePendingInits();
    // Calls the last hide handler given, as the SDK does around its own screens.
    void ShowOwnScreen(bool isGameShown);

    const std::vector<InitCall>& InitCalls() const { return _initCalls; }
    // The application id of each recorded activation, in order.
    const std::vector<std::string>& Activations() const { return _activations; }
    // The calls that change or report something ("Init", "ActivateApp"), in order.
    const std::vector<std::string>& Calls() const { return _calls; }
    int CountOf(const std::string& call) const;

  private:
    void Record(const std::string& call);
    struct PendingInit {
        SocialSdkSettings settings;
        InitDelegate onInitComplete;
        bool succeeds;
    };
    void Finish(const PendingInit& init);

    SocialSdkSettings _stored;
    Log* _log;
    MainLoop* _mainLoop;
    bool _initSucceeds = true;
    Completion _completion = Completion::Immediate;
    bool _initialized = false;
    std::string _appId;
    HideDelegate _hideHandler;
    std::vector<PendingInit> _pending;
    std::vector<InitCall> _initCalls;
    std::vector<std::string> _activations;
    std::vector<std::string> _calls;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace tether

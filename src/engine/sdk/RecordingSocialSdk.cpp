/*
 * Records social SDK calls and plays out each Init at once, on the main loop or when told to. Init
 * notes the call, then either runs Finish directly or queues a PendingInit that
 * CompletePendingInits later hands to Finish. Only a successful Finish sets the initialised state
 * and the app id that ActivateApp records.
 */
#include "engine/sdk/RecordingSocialSdk.h"

#include <algorithm>

namespace tether {

namespace {
constexpr const char* DEFAULT_LOCALE = "en_US";
}

RecordingSocialSdk::RecordingSocialSdk(SocialSdkSettings stored, Log* log, MainLoop* mainLoop)
    : _stored(std::move(stored)), _log(log), _mainLoop(mainLoop) {}

void RecordingSocialSdk::Record(const std::string& call) {
    _calls.push_back(call);
    if (_log) _log->Info("SocialSdk: " + call);
}

void RecordingSocialSdk::Init(InitDelegate onInitComplete, HideDelegate onHideUnity,
                              const std::string& authResponse) {
    Init(_stored, DEFAULT_LOCALE, std::move(onInitComplete), std::move(onHideUnity), authResponse);
}

void RecordingSocialSdk::Init(const SocialSdkSettings& settings, const std::string& locale,
                              InitDelegate onInitComplete, HideDelegate onHideUnity,
                              const std::string& authResponse) {
    Record("Init");
    // The two flags must be taken before the delegates are moved away below.
    _initCalls.push_back({settings, locale, authResponse, static_cast<bool>(onInitComplete),
                          static_cast<bool>(onHideUnity)});
    // An Init without a hide handler keeps the previous one.
    if (onHideUnity) _hideHandler = std::move(onHideUnity);
    // Success is captured per call, so changing the setting later does not affect inits already
    // queued.
    PendingInit pending{settings, std::move(onInitComplete), _initSucceeds};
    switch (_completion) {
        case Completion::Held:
            _pending.push_back(std::move(pending));
            return;
        case Completion::Posted:
            if (_mainLoop) {
                _pending.push_back(std::move(pending));
                std::weak_ptr<bool> alive = _alive;
                // The job may run after this object is gone; the lock then fails and the captured
                // pointer is not used.
                _mainLoop->Post([this, alive] {
                    if (alive.lock()) CompletePendingInits();
                });
                return;
            }
            // With no main loop to post to, the init finishes at once.
            [[fallthrough]];
        case Completion::Immediate:
            Finish(pending);
            return;
    }
}

void RecordingSocialSdk::Finish(const PendingInit& init) {
    if (init.succeeds) {
        _initialized = true;
        _appId = init.settings.appId;
    }
    // Called on failure as well, and after the state is set, so the callback can query the
    // outcome.
    if (init.onInitComplete) init.onInitComplete();
}

int RecordingSocialSdk::CompletePendingInits() {
    std::vector<PendingInit> pending;
    // Swapped out first, because a callback may call Init again and grow the member list during
    // the loop. A second posted job then finds it empty and returns 0.
    pending.swap(_pending);
    for (const PendingInit& init : pending) Finish(init);
    return static_cast<int>(pending.size());
}

void RecordingSocialSdk::ActivateApp() {
    Record("ActivateApp");
    // The real SDK drops activations it cannot attribute to an application.
    if (_initialized) _activations.push_back(_appId);
}

void RecordingSocialSdk::ShowOwnScreen(bool isGameShown) {
    if (_hideHandler) _hideHandler(isGameShown);
}

int RecordingSocialSdk::CountOf(const std::string& call) const {
    return static_cast<int>(std::count(_calls.begin(), _calls.end(), call));
}

}  // namespace tether

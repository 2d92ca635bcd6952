// The static entry points that the game, its scene data and the start-up object call: each is a
// one-line forward to the current analytics runtime's piece. This file is the only place that
// reads the current runtime; everything below it is handed what it uses.

#include <atomic>
#include <cassert>

#include "analytics/front/AnalyticsManager.h"
#include "analytics/front/AnalyticsRuntime.h"
#include "analytics/front/Lumafex.h"
#include "analytics/front/LumafexBehaviour.h"
#include "analytics/front/LumafexLogger.h"
#include "analytics/pipeline/QuorvaneAnalyticsManager.h"
#include "analytics/pipeline/Tracker.h"
#include "analytics/storage/AnalyticsSessionHelper.h"
#include "analytics/storage/AnalyticsStorageHelper.h"
#include "analytics/storage/AnalyticsUserIdHelper.h"

namespace tether {

namespace {

// Does not own the runtime: the host does, and MakeCurrent is the only writer. Being atomic makes
// each read of the pointer whole, but does not keep the runtime alive while a caller uses it.
std::atomic<AnalyticsRuntime*> s_current{nullptr};

// For the entry points that need a runtime. Its existence is a precondition: the assert disappears
// when NDEBUG is defined, and the pointer is then used unchecked. The LumafexBehaviour forwards at
// the end, which must cope without a runtime, read s_current themselves.
AnalyticsRuntime& Current() {
    AnalyticsRuntime* current = s_current.load();
    assert(current && "no AnalyticsRuntime: the host makes one before the first analytics call");
    return *current;
}

// This helper and the three below look the runtime up anew on each call, so a forward follows to a
// new runtime when one replaces another. The references they return belong to that runtime and
// must not be kept past its end.
EventRequests& Requests() {
    return Current().Pipeline().Requests();
}
ReportDispatcher& Dispatcher() {
    return Current().Front().Dispatcher();
}
PlayCounters& Counters() {
    return Current().Context().Counters();
}
AnalyticsLogger& SdkLogger() {
    return Current().Context().SdkLogger();
}

}  // namespace

// Swaps only if the current pointer equals expected. The constructor passes (this, nullptr) and
// the destructor (nullptr, this). If a second runtime were made while the first exists and asserts
// are off, its constructor would leave the first in place, and so would its destructor, since the
// pointer is not its own. The exchange stands outside the assert so that it also runs when asserts
// are compiled out; swapped is then unused.
void AnalyticsRuntime::MakeCurrent(AnalyticsRuntime* runtime, AnalyticsRuntime* expected) {
    [[maybe_unused]] bool swapped = s_current.compare_exchange_strong(expected, runtime);
    assert(swapped && "only one AnalyticsRuntime may exist at a time");
}

// Play counters, user id and session.

std::int32_t AnalyticsStorageHelper::GetGameCount() {
    return Counters().GetGameCount();
}
void AnalyticsStorageHelper::IncrementGameCount() {
    Counters().IncrementGameCount();
}
std::int32_t AnalyticsStorageHelper::GetSuccessfulGameCount() {
    return Counters().GetSuccessfulGameCount();
}
void AnalyticsStorageHelper::IncrementSuccessfulGameCount() {
    Counters().IncrementSuccessfulGameCount();
}
bool AnalyticsStorageHelper::HasWinRate() {
    return Counters().HasWinRate();
}
double AnalyticsStorageHelper::GetWinRate() {
    return Counters().GetWinRate();
}
std::string AnalyticsStorageHelper::GetLevel() {
    return Counters().GetLevel();
}
bool AnalyticsStorageHelper::HasLevel() {
    return Counters().HasLevel();
}
void AnalyticsStorageHelper::UpdateLevel(const std::optional<std::string>& level) {
    Counters().UpdateLevel(level);
}
float AnalyticsStorageHelper::GetGameHighestScore() {
    return Counters().GetGameHighestScore();
}
bool AnalyticsStorageHelper::HasGameHighestScore() {
    return Counters().HasGameHighestScore();
}
bool AnalyticsStorageHelper::UpdateGameHighestScore(float score) {
    // Passes the counters' answer back, which AnalyticsManager::TrackGameFinished hands to its
    // listeners as the new-best flag.
    return Counters().UpdateGameHighestScore(score);
}
std::int32_t AnalyticsStorageHelper::GetAppLaunchCount() {
    return Counters().GetAppLaunchCount();
}
void AnalyticsStorageHelper::IncrementAppLaunchCount() {
    Counters().IncrementAppLaunchCount();
}
bool AnalyticsStorageHelper::IsFirstAppLaunch() {
    return Counters().IsFirstAppLaunch();
}
std::int32_t AnalyticsStorageHelper::GetInterstitialShownCount() {
    return Counters().GetInterstitialShownCount();
}
std::int32_t AnalyticsStorageHelper::IncrementInterstitialShownCount() {
    // Returns a count to the caller, as the rewarded-video increment does; the increments for
    // games, successful games and launches return nothing.
    return Counters().IncrementInterstitialShownCount();
}
std::int32_t AnalyticsStorageHelper::GetRewardedVideoShownCount() {
    return Counters().GetRewardedVideoShownCount();
}
std::int32_t AnalyticsStorageHelper::IncrementRewardedVideoShownCount() {
    return Counters().IncrementRewardedVideoShownCount();
}

std::string AnalyticsUserIdHelper::GetUserId() {
    return Current().Context().UserIds().GetUserId();
}

// The helper is part of the runtime's context, so the reference ends with the runtime; ask again
// after a new one is made.
AnalyticsSessionHelper& AnalyticsSessionHelper::DefaultHelper() {
    return Current().Context().SessionHelper();
}

// The event pipeline.

void QuorvaneAnalyticsManager::AddSessionParameters(const SessionParameters& parameters) {
    Requests().AddSessionParameters(parameters);
}
void QuorvaneAnalyticsManager::AddSessionParameter(AnalyticParameters key,
                                                   std::optional<std::string> value) {
    // The parameter is this function's own copy and is not read again, so it can be moved on.
    Requests().AddSessionParameter(key, std::move(value));
}
void QuorvaneAnalyticsManager::Init(const AnalyticsConfig& config) {
    Requests().Init(config);
}
bool QuorvaneAnalyticsManager::IsInitialized() {
    return Requests().IsInitialized();
}
void QuorvaneAnalyticsManager::TrackEvent(
    EventName name, const std::optional<AnalyticsDictionary>& data,
    const std::optional<std::string>& eventType,
    const std::optional<AnalyticsDictionary>& customVariables) {
    // The three TrackEvent forwards differ only in the types of the name and the data, and the
    // compiler picks among them by argument type. An absent dictionary is passed on as nullopt,
    // not as an empty one.
    Requests().TrackEvent(name, data, eventType, customVariables);
}
void QuorvaneAnalyticsManager::TrackEvent(
    const std::string& name, const std::optional<AnalyticsDictionary>& data,
    const std::optional<std::string>& eventType,
    const std::optional<AnalyticsDictionary>& customVariables) {
    Requests().TrackEvent(name, data, eventType, customVariables);
}
void QuorvaneAnalyticsManager::TrackEvent(
    EventName name, const JsonText& data, const std::optional<std::string>& eventType,
    const std::optional<AnalyticsDictionary>& customVariables) {
    // Here the data is a JsonText instead of a dictionary; the custom variables still come as a
    // dictionary.
    Requests().TrackEvent(name, data, eventType, customVariables);
}
void QuorvaneAnalyticsManager::TrackCustomEvent(
    const std::string& name, const std::optional<AnalyticsDictionary>& customVariables,
    const std::optional<std::string>& eventType) {
    // The custom variables come before the event type here, the reverse of TrackEvent's order, and
    // there is no separate data argument. Keep this in mind when changing a call from one to the
    // other.
    Requests().TrackCustomEvent(name, customVariables, eventType);
}
const SessionParameters& QuorvaneAnalyticsManager::AnalyticsParameters() {
    // Both this and QueuedEvents give a reference instead of a copy, so a caller that needs the
    // contents after the runtime has ended must copy them.
    return Requests().AnalyticsParameters();
}
const std::vector<QueuedEvent>& QuorvaneAnalyticsManager::QueuedEvents() {
    return Requests().QueuedEvents();
}

Tracker& Tracker::Instance() {
    // GetTracker gives a reference, so callers have no null case. The runtime's Flush, Shutdown
    // and Stats use FindTracker instead, which may give null, and then return an empty result.
    return Current().Pipeline().GetTracker();
}

// The reports' dispatcher.

bool AnalyticsManager::HasGameStarted() {
    return Dispatcher().HasGameStarted();
}
AnalyticsManager::GamePlayedNotification& AnalyticsManager::OnGamePlayed() {
    // The notification itself is returned, so that callers can subscribe to it or raise it. It
    // belongs to the current runtime's dispatcher, so subscriptions do not carry over to a later
    // runtime. The same holds for the notification forwards below.
    return Dispatcher().OnGamePlayed();
}
AnalyticsManager::GameStartedNotification& AnalyticsManager::OnGameStartedEvent() {
    return Dispatcher().OnGameStartedEvent();
}
AnalyticsManager::GameFinishedNotification& AnalyticsManager::OnGameFinishedEvent() {
    return Dispatcher().OnGameFinishedEvent();
}
AnalyticsManager::CustomValueNotification& AnalyticsManager::OnTrackCustomValueEvent() {
    return Dispatcher().OnTrackCustomValueEvent();
}
AnalyticsManager::PlainNotification& AnalyticsManager::OnApplicationFirstLaunchEvent() {
    return Dispatcher().OnApplicationFirstLaunchEvent();
}
AnalyticsManager::PlainNotification& AnalyticsManager::OnApplicationLaunchEvent() {
    return Dispatcher().OnApplicationLaunchEvent();
}
AnalyticsManager::PlainNotification& AnalyticsManager::OnApplicationResumeEvent() {
    return Dispatcher().OnApplicationResumeEvent();
}
AnalyticsManager::CustomEventNotification& AnalyticsManager::OnTrackCustomEvent() {
    return Dispatcher().OnTrackCustomEvent();
}
const AnalyticsProviderList& AnalyticsManager::DefaultAnalyticsProvider() {
    return Dispatcher().DefaultAnalyticsProvider();
}
const std::vector<std::unique_ptr<IAnalyticsProvider>>& AnalyticsManager::AnalyticsProviders() {
    return Dispatcher().AnalyticsProviders();
}
void AnalyticsManager::Initialize(World& world, const LumafexSettings&, bool consent) {
    // The settings parameter has no name because it is dropped here; only the world and the
    // consent go on. Without consent the external provider disables itself for the run.
    Dispatcher().Initialize(world, consent);
}
void AnalyticsManager::TrackApplicationLaunch() {
    Dispatcher().TrackApplicationLaunch();
}
void AnalyticsManager::OnApplicationResume() {
    Dispatcher().OnApplicationResume();
}
void AnalyticsManager::TrackGameStarted(const std::optional<std::string>& level,
                                        const EventProperties& eventProperties) {
    Dispatcher().TrackGameStarted(level, eventProperties);
}
void AnalyticsManager::TrackGameFinished(bool levelComplete, float score,
                                         const std::optional<std::string>& level,
                                         const EventProperties& eventProperties) {
    Dispatcher().TrackGameFinished(levelComplete, score, level, eventProperties);
}
void AnalyticsManager::TrackCustomEvent(
    const std::string& eventName, const EventProperties& eventProperties,
    const std::optional<std::string>& type,
    const std::optional<AnalyticsProviderList>& analyticsProviders) {
    Dispatcher().TrackCustomEvent(eventName, eventProperties, type, analyticsProviders);
}

// The public reporting operations.

void Lumafex::OnGameStarted(const std::optional<std::string>& levelNumber) {
    // Without properties the report carries nullopt, which stays distinct from a dictionary that
    // is present but empty.
    Dispatcher().TrackGameStarted(levelNumber, std::nullopt);
}
void Lumafex::OnGameStarted(const std::optional<std::string>& levelNumber,
                            const EventProperties& eventProperties) {
    Dispatcher().TrackGameStarted(levelNumber, eventProperties);
}
void Lumafex::OnGameFinished(float score) {
    // A score alone means a completed game: OnGameFinished(120.0f) becomes (true, 120.0f, no
    // level, no properties). A lost game must use an overload that takes levelComplete.
    Dispatcher().TrackGameFinished(true, score, std::nullopt, std::nullopt);
}
void Lumafex::OnGameFinished(bool levelComplete, float score,
                             const EventProperties& eventProperties) {
    // No level is given, so nullopt is passed in its place, before the properties.
    Dispatcher().TrackGameFinished(levelComplete, score, std::nullopt, eventProperties);
}
void Lumafex::OnGameFinished(bool levelComplete, float score,
                             const std::optional<std::string>& levelNumber,
                             const EventProperties& eventProperties) {
    Dispatcher().TrackGameFinished(levelComplete, score, levelNumber, eventProperties);
}
void Lumafex::TrackCustomEvent(const std::string& eventName, const EventProperties& eventProperties,
                               const std::optional<std::string>& type,
                               const std::optional<AnalyticsProviderList>& analyticsProviders) {
    // Takes the same path as AnalyticsManager::TrackCustomEvent, so an absent provider list is
    // left for the dispatcher to fill in.
    Dispatcher().TrackCustomEvent(eventName, eventProperties, type, analyticsProviders);
}
std::string Lumafex::getToken() {
    // The token and settings operations all work on the one LumafexState in the runtime's front,
    // so what they keep ends with the runtime.
    return Current().Front().State().GetToken();
}
std::string Lumafex::GetAndStoreToken() {
    return Current().Front().State().GetAndStoreToken();
}
const std::string& Lumafex::token() {
    // Returns a reference into that state, unlike the two operations above, which return strings
    // by value.
    return Current().Front().State().Token();
}
const LumafexSettings* Lumafex::Settings() {
    return Current().Front().State().Settings();
}
void Lumafex::SetSettings(const LumafexSettings& settings) {
    Current().Front().State().SetSettings(settings);
}

// The SDK logger and the start-up object.

void LumafexLogger::Initialize(AnalyticsLogLevel level) {
    // This is the same logger that AnalyticsFront hands to its dispatcher, so the level set here
    // also governs what is logged there.
    SdkLogger().SetUp(level);
}
void LumafexLogger::Write(std::string_view tag, std::string_view message) {
    SdkLogger().Write(tag, message);
}
AnalyticsLogLevel LumafexLogger::Level() {
    return SdkLogger().Level();
}

// The world may outlive the runtime: then there is no running instance.
LumafexBehaviour* LumafexBehaviour::Instance() {
    // Reads the pointer once into a local, so that the null test and the use see the same value.
    // Current() would not do here, because it takes a missing runtime as an error.
    AnalyticsRuntime* runtime = s_current.load();
    return runtime ? runtime->Front().RunningBehaviour() : nullptr;
}
void LumafexBehaviour::SetInstance(LumafexBehaviour* behaviour) {
    // Without a runtime the call does nothing, so a behaviour in a world that outlives the runtime
    // may still make it.
    if (AnalyticsRuntime* runtime = s_current.load())
        runtime->Front().SetRunningBehaviour(behaviour);
}

}  // namespace tether

/*
 * Passes game start, finish and custom events straight on to AnalyticsManager, and keeps the
 * loaded settings and a token for the other analytics code. Both sit in one State that the current
 * AnalyticsFront holds; it is looked up again on every call, so nothing survives here when the
 * front changes. SetSettings must run before the token getters have anything to give.
 */
#include "analytics/front/Lumafex.h"

#include <algorithm>
#include <memory>

#include "analytics/front/AnalyticsFront.h"
#include "analytics/front/AnalyticsManager.h"

namespace tether {

struct Lumafex::State {
    std::string token;
    std::optional<LumafexSettings> settings;
};

// State is complete only in this file, so the delete has to be compiled here; owners elsewhere can
// hold the pointer without knowing the type.
void Lumafex::StateDeleter::operator()(State* state) const {
    delete state;
}

std::unique_ptr<Lumafex::State, Lumafex::StateDeleter> Lumafex::MakeState() {
    return std::unique_ptr<State, StateDeleter>(new State());
}

Lumafex::State& Lumafex::Instance() {
    return AnalyticsFront::Current().LumafexState();
}

void Lumafex::OnGameStarted(const std::optional<std::string>& levelNumber) {
    AnalyticsManager::TrackGameStarted(levelNumber, std::nullopt);
}

void Lumafex::OnGameStarted(const std::optional<std::string>& levelNumber,
                            const EventProperties& eventProperties) {
    AnalyticsManager::TrackGameStarted(levelNumber, eventProperties);
}

void Lumafex::OnGameFinished(float score) {
    // Three arguments pick the overload without a level number, so this nullopt stands for the
    // event properties; that overload then adds the empty level.
    OnGameFinished(true, score, std::nullopt);
}

void Lumafex::OnGameFinished(bool levelComplete, float score,
                             const EventProperties& eventProperties) {
    OnGameFinished(levelComplete, score, std::nullopt, eventProperties);
}

void Lumafex::OnGameFinished(bool levelComplete, float score,
                             const std::optional<std::string>& levelNumber,
                             const EventProperties& eventProperties) {
    AnalyticsManager::TrackGameFinished(levelComplete, score, levelNumber, eventProperties);
}

void Lumafex::TrackCustomEvent(const std::string& eventName, const EventProperties& eventProperties,
                               const std::optional<std::string>& type,
                               const std::optional<AnalyticsProviderList>& analyticsProviders) {
    AnalyticsManager::TrackCustomEvent(eventName, eventProperties, type, analyticsProviders);
}

std::string Lumafex::getToken() {
    const LumafexSettings* settings = Settings();
    if (!settings) return {};
    // Works on a copy, so the stored settings keep their spaces: "ab c d" comes back as "abcd".
    std::string token = settings->androidAttributionToken;
    std::erase(token, ' ');
    return token;
}

std::string Lumafex::GetAndStoreToken() {
    State& state = Instance();
    state.token = state.settings ? state.settings->androidAttributionToken : std::string();
    return state.token;
}

const std::string& Lumafex::token() {
    return Instance().token;
}

const LumafexSettings* Lumafex::Settings() {
    State& state = Instance();
    // Points into the shared state, so a later SetSettings changes what an earlier caller sees
    // through it.
    return state.settings ? &*state.settings : nullptr;
}

void Lumafex::SetSettings(const LumafexSettings& settings) {
    Instance().settings = settings;
}

}  // namespace tether

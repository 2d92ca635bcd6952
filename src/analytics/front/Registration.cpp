/*
 * Connects scene data to the analytics front: it registers the components with their fields and
 * methods, and three operations that scene data can call by name. An operation receives loosely
 * typed arguments, reads them by position through the small Arg helpers, and forwards the result
 * to Lumafex's static operations. The helpers answer null for an argument that is absent or of
 * another type, and the operation then decides whether to use a default, pass the null on, or warn
 * and report nothing.
 */
#include "analytics/front/Registration.h"

#include <string>

#include "analytics/front/Lumafex.h"
#include "analytics/front/LumafexBehaviour.h"
#include "analytics/front/LumafexDebugScreen.h"
#include "analytics/front/LumafexDebugTrigger.h"
#include "platform/Resources.h"
#include "platform/UiGraphics.h"
#include "platform/World.h"
#include "platform/sdk/SocialSdk.h"

namespace tether {

namespace {

// Scene data hands numbers as integers or floats and may leave any argument out or null.
std::optional<std::string> TextArg(const OperationArgs& args, std::size_t index) {
    if (index >= args.size()) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&args[index])) return *text;
    return std::nullopt;
}

// Accepts a double or a 64-bit integer, so 12 and 12.0 give the same value. A text such as "12" is
// not parsed and gives null, and so does a bool.
std::optional<double> NumberArg(const OperationArgs& args, std::size_t index) {
    if (index >= args.size()) return std::nullopt;
    if (const auto* number = std::get_if<double>(&args[index])) return *number;
    if (const auto* integer = std::get_if<std::int64_t>(&args[index])) {
        return static_cast<double>(*integer);
    }
    return std::nullopt;
}

std::optional<bool> BoolArg(const OperationArgs& args, std::size_t index) {
    if (index >= args.size()) return std::nullopt;
    if (const auto* flag = std::get_if<bool>(&args[index])) return *flag;
    return std::nullopt;
}

// Null means that no list was given. Unknown names are skipped with a warning, so a list of only
// unknown names comes back empty, which ReportDispatcher::TrackCustomEvent treats like a missing
// one.
std::optional<AnalyticsProviderList> ProviderArg(World& world, const OperationArgs& args,
                                                 std::size_t index) {
    if (index >= args.size()) return std::nullopt;
    const auto* names = std::get_if<std::vector<std::string>>(&args[index]);
    if (!names) return std::nullopt;
    AnalyticsProviderList providers;
    for (const std::string& name : *names) {
        if (auto provider = AnalyticsProviderFromName(name)) {
            providers.push_back(*provider);
        } else {
            world.GetLog().Warning("Lumafex.TrackCustomEvent: unknown provider \"" + name +
                                   "\" (QuorvaneAnalytics or ExternalAnalytics)");
        }
    }
    return providers;
}

void OnGameStarted(World&, const OperationArgs& args) {
    Lumafex::OnGameStarted(TextArg(args, 0));
}

void OnGameFinished(World& world, const OperationArgs& args) {
    // With at most one argument the short form applies, where that argument is the score. No
    // argument, or one that is not a number, reports a score of 0, without a warning.
    if (args.size() <= 1) {
        Lumafex::OnGameFinished(static_cast<float>(NumberArg(args, 0).value_or(0.0)));
        return;
    }
    std::optional<bool> completed = BoolArg(args, 0);
    std::optional<double> score = NumberArg(args, 1);
    // From two arguments on, the flag and the score are both required and their order matters:
    // (true, 12) is reported, while (12, "3") only logs the warning. The level may still be left
    // out.
    if (!completed || !score) {
        world.GetLog().Warning(
            "Lumafex.OnGameFinished: expected (completed: bool, score: number[, level: text])");
        return;
    }
    Lumafex::OnGameFinished(*completed, static_cast<float>(*score), TextArg(args, 2), std::nullopt);
}

void TrackCustomEvent(World& world, const OperationArgs& args) {
    std::optional<std::string> name = TextArg(args, 0);
    // The name is the only required argument. A type that is not a text is passed on as null
    // without a warning.
    if (!name) {
        world.GetLog().Warning("Lumafex.TrackCustomEvent: expected an event name");
        return;
    }
    Lumafex::TrackCustomEvent(*name, std::nullopt, TextArg(args, 1), ProviderArg(world, args, 2));
}

}  // namespace

// The quoted names are what scene data refers to, so renaming a C++ member or function must leave
// its text here unchanged, or existing scenes no longer find it.
void RegisterAnalyticsFrontComponents(ComponentRegistry& registry) {
    registry.Register<LumafexBehaviour>("LumafexBehaviour").Needs<IResources, ISocialSdk>();
    registry.Register<LumafexDebugTrigger>("LumafexDebugTrigger")
        .Field("screenTemplate", &LumafexDebugTrigger::screenTemplate);
    registry.Register<LumafexDebugScreen>("LumafexDebugScreen")
        .Field("informationTab", &LumafexDebugScreen::informationTab)
        .Field("eventsTab", &LumafexDebugScreen::eventsTab)
        .Field("versionsText", &LumafexDebugScreen::versionsText)
        .Field("advertisingIdText", &LumafexDebugScreen::advertisingIdText)
        .Field("confirmationText", &LumafexDebugScreen::confirmationText)
        .Field("customEventProviders", &LumafexDebugScreen::customEventProviders)
        .Method("ShowInformation", &LumafexDebugScreen::ShowInformation)
        .Method("ShowEvents", &LumafexDebugScreen::ShowEvents)
        .Method("SendStartEvent", &LumafexDebugScreen::SendStartEvent)
        .Method("SendFinishEvent", &LumafexDebugScreen::SendFinishEvent)
        .Method("SendCustomEvent", &LumafexDebugScreen::SendCustomEvent)
        .Method("Close", &LumafexDebugScreen::Close);
    // These resolve to the adapters in the unnamed namespace above, which take the world and the
    // raw arguments, not to the Lumafex operations of the same name.
    registry.RegisterOperation("Lumafex.OnGameStarted", OnGameStarted);
    registry.RegisterOperation("Lumafex.OnGameFinished", OnGameFinished);
    registry.RegisterOperation("Lumafex.TrackCustomEvent", TrackCustomEvent);
}

}  // namespace tether

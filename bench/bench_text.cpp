// Text services against raw ICU: a comparison in each mode with our cached collators, with a
// collator kept by hand, and with a collator built per call; one full strip (accents,
// punctuation, lower case) through the state-machine action, through the text services alone,
// and with raw ICU calls. Short and long texts.

#include <benchmark/benchmark.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <filesystem>
#include <memory>

#include "actions/Registration.h"
#include "engine/Clocks.h"
#include "engine/SceneLoader.h"
#include "engine/fsm/FsmRegistration.h"
#include "engine/fsm/StateMachine.h"
#include "engine/text/IcuTextServices.h"
#include "platform/World.h"

namespace tether {
namespace {

// The short pair differs only in its three accents, so a collator that ignores accents finds it
// equal, while the other two modes find a difference.
const std::u16string SHORT_A = u"Crème brûlée";
const std::u16string SHORT_B = u"Creme brulee";

std::u16string Repeat(const std::u16string& text, int times) {
    std::u16string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// One phrase is 52 code units, so twenty repeats give 1040. This pair also differs only in
// accents, and it is built at program start, outside the timed loops.
const std::u16string LONG_A = Repeat(u"¡Qué tal, Señor! Ça va très bien, merci; à bientôt. ", 20);
const std::u16string LONG_B = Repeat(u"¡Que tal, Senor! Ca va tres bien, merci; a bientot. ", 20);

// The position in this table is the mode argument of the benchmarks, used as an unchecked index:
// reordering it changes what each reported row measures, and a new mode needs its number added to
// the ArgsProduct lists.
const CompareOptions MODES[] = {CompareOptions::None, CompareOptions::IgnoreNonSpace,
                                CompareOptions::IgnoreCase};

// Zero picks the short text and any other number the long one. The reference points to a constant
// that lives as long as the program, so callers can hold it across the loop.
const std::u16string& TextA(int length) {
    return length == 0 ? SHORT_A : LONG_A;
}
const std::u16string& TextB(int length) {
    return length == 0 ? SHORT_B : LONG_B;
}

// Sets up a collator by hand for one mode. The strength decides which differences count: primary
// sees base letters, secondary adds accents, tertiary adds case.
std::unique_ptr<icu::Collator> MakeCollator(CompareOptions options) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale("en_US"), status));
    // With normalization on, a precomposed letter and the same letter written as base plus
    // combining mark compare as equal, even if the text is not normalized beforehand.
    collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    switch (options) {
        case CompareOptions::None:
            collator->setStrength(icu::Collator::TERTIARY);
            break;
        case CompareOptions::IgnoreNonSpace:
            collator->setStrength(icu::Collator::PRIMARY);
            // Primary strength drops case along with accents; the separate case level brings case
            // back. So "é" equals "e" here, but "E" still differs from "e".
            collator->setAttribute(UCOL_CASE_LEVEL, UCOL_ON, status);
            break;
        case CompareOptions::IgnoreCase:
            // Secondary strength stops before case: "E" equals "e", but "é" still differs from
            // "e".
            collator->setStrength(icu::Collator::SECONDARY);
            break;
    }
    return collator;
}

int RawCompare(icu::Collator& collator, const std::u16string& a, const std::u16string& b) {
    UErrorCode status = U_ZERO_ERROR;
    // Lengths are passed explicitly, so the text needs no terminator. The result is negative, zero
    // or positive, as for the services' Compare.
    return collator.compare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                            static_cast<int32_t>(b.size()), status);
}

// Arguments: mode (0 none, 1 ignore non-spacing, 2 ignore case), length (0 short, 1 long).
void BM_CompareTextServices(benchmark::State& state) {
    IcuTextServices text("en_US");
    CompareOptions options = MODES[state.range(0)];
    // The texts are turned into NullableText before the loop, so the conversion is not part of the
    // measured time.
    NullableText a = TextA(static_cast<int>(state.range(1)));
    NullableText b = TextB(static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(text.Compare(a, b, options));
}
// Three modes times two lengths give six runs; the other two comparison benchmarks use the same
// grid, so their rows can be set side by side.
BENCHMARK(BM_CompareTextServices)->ArgsProduct({{0, 1, 2}, {0, 1}});

void BM_CompareRawIcuCachedCollator(benchmark::State& state) {
    // Built once ahead of the loop, so the loop times the bare comparison. The gap to
    // BM_CompareTextServices is what the services add.
    auto collator = MakeCollator(MODES[state.range(0)]);
    const std::u16string& a = TextA(static_cast<int>(state.range(1)));
    const std::u16string& b = TextB(static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(RawCompare(*collator, a, b));
}
BENCHMARK(BM_CompareRawIcuCachedCollator)->ArgsProduct({{0, 1, 2}, {0, 1}});

void BM_CompareCollatorPerCall(benchmark::State& state) {
    CompareOptions options = MODES[state.range(0)];
    const std::u16string& a = TextA(static_cast<int>(state.range(1)));
    const std::u16string& b = TextB(static_cast<int>(state.range(1)));
    // The temporary collator lives until the end of the full expression, so the reference into it
    // stays valid during the comparison; its creation and destruction are both timed.
    for (auto _ : state) benchmark::DoNotOptimize(RawCompare(*MakeCollator(options), a, b));
}
BENCHMARK(BM_CompareCollatorPerCall)->ArgsProduct({{0, 1, 2}, {0, 1}});

// The strip of the action, step for step, on raw ICU.
std::u16string RawStrip(const std::u16string& source) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // NFD splits "è" into "e" and a combining grave, so the mark can be dropped by itself. The
    // false argument makes the UnicodeString a read-only alias of the source instead of a copy, so
    // the source must outlive it.
    icu::UnicodeString decomposed = nfd->normalize(
        icu::UnicodeString(false, source.data(), static_cast<int32_t>(source.size())), status);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length(); ++i) {
        UChar unit = decomposed.charAt(i);
        // Units are tested one at a time, as in the action. A surrogate half has its own category,
        // so surrogate pairs pass through whole.
        if (u_charType(unit) != U_NON_SPACING_MARK) kept.append(unit);
    }
    // Composing again joins whatever the decomposition split without leaving a mark to remove,
    // such as Hangul syllables.
    icu::UnicodeString composed = nfc->normalize(kept, status);
    icu::UnicodeString noPunctuation;
    for (int32_t i = 0; i < composed.length(); ++i) {
        UChar unit = composed.charAt(i);
        if (!u_ispunct(unit)) noPunctuation.append(unit);
    }
    // Lower case comes last, so "¡Qué tal, Señor!" has become "Que tal Senor" by now and ends as
    // "que tal senor".
    noPunctuation.toLower(icu::Locale("en_US"));
    // The buffer need not be terminated, so the length goes with it.
    return std::u16string(noPunctuation.getBuffer(),
                          static_cast<std::size_t>(noPunctuation.length()));
}

void BM_StripRawIcu(benchmark::State& state) {
    const std::u16string& source = TextA(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(RawStrip(source));
}
BENCHMARK(BM_StripRawIcu)->Arg(0)->Arg(1);

void BM_StripTextServices(benchmark::State& state) {
    IcuTextServices text("en_US");
    const std::u16string& source = TextA(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Each pass starts again from the untouched source; the steps and their order match
        // RemoveAccentsOnString with all three switches on, only without a machine around them.
        std::u16string decomposed = text.NormalizeNfd(source);
        std::u16string kept = FilterCodeUnits(std::u16string_view(decomposed), [&](char16_t unit) {
            return text.CategoryOf(unit) != GeneralCategory::Mn;
        });
        NullableText composed = text.NormalizeNfc(kept);
        composed =
            FilterCodeUnits(composed, [&](char16_t unit) { return !text.IsPunctuation(unit); });
        benchmark::DoNotOptimize(text.ToLower(composed));
    }
}
BENCHMARK(BM_StripTextServices)->Arg(0)->Arg(1);

// The action itself in a machine: each AGAIN enters the strip state, strips, and leaves.
void BM_StripAction(benchmark::State& state) {
    ManualClock clock;
    Log log;
    World world(clock, log);
    ComponentRegistry registry;
    FsmActionRegistry actions;
    IcuTextServices text("en_US");
    // The component types and actions are registered before the scene is loaded, because the graph
    // below refers to them by name.
    RegisterEngineComponents(registry);
    RegisterStateMachineComponents(registry, actions, text);
    RegisterStockActions(actions);
    RegisterTextActions(actions);
    world.SetRegistry(&registry);
    SceneLoader loader(registry);
    loader.LoadText(
        world, R"({"objects": [{"name": "Flow", "components": [{"type": "StateMachine", "graph": {
        "variables": {"strings": {"source": "", "result": null}},
        "globalTransitions": {"AGAIN": "Strip"},
        "states": [{"name": "Idle"},
                   {"name": "Strip", "actions": [{"type": "RemoveAccentsOnString", "AccentedStr": {"variable": "source"},
                     "RipAccents": true, "RipPunctuation": true, "IgnoreCase": true, "Result": {"variable": "result"}}],
                    "transitions": {"FINISHED": "Idle"}}]}}]}]})",
        "bench.json", std::filesystem::temp_directory_path());
    world.Frame(0.02);
    auto* machine = world.Find("Flow")->GetComponent<StateMachine>();
    // Replaces the empty source of the scene with the text under test, once, before timing starts.
    machine->StringVariable("source")->value = TextA(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // No frame runs inside the loop, so the time covers the event, both state changes and the
        // strip, but not a world update.
        machine->SendEvent("AGAIN");
        benchmark::DoNotOptimize(machine->StringVariable("result")->value);
    }
}
BENCHMARK(BM_StripAction)->Arg(0)->Arg(1);

}  // namespace
}  // namespace tether

BENCHMARK_MAIN();

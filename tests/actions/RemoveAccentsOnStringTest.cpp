/*
 * Runs the RemoveAccentsOnString action inside small state machines and checks the text it leaves
 * in the variable "result". LoadStrip builds each machine from JSON, Frame runs it, and the test
 * then reads the variables, the active state and the errors. A test that loads several machines
 * calls Reset after each one, so that the next starts without the old machine and its log lines.
 * The sweep over the code points keeps one machine instead and sends it back into its state with
 * the AGAIN event.
 */
#include <nlohmann/json.hpp>
#include <set>

#include "actions/RemoveAccentsOnString.h"
#include "fsm/FsmFixture.h"

namespace tether {
namespace {

// Null becomes the bare word null and empty text becomes a pair of quotes, so the loaded variable
// keeps the two apart.
std::string JsonText(const NullableText& text) {
    return text ? nlohmann::json(ToUtf8(*text)).dump() : "null";
}

struct Switches {
    bool accents = false;
    bool punctuation = false;
    bool lower = false;
};

struct RemoveAccentsOnStringTest : FsmFixture {
    // Strips variable "source" into "result" (which holds "prior"); AGAIN strips once more.
    // extra holds further members of the action (", \"Result\": null"), which replace these.
    StateMachine* LoadStrip(const NullableText& source, Switches s, const std::string& extra = "") {
        nlohmann::ordered_json action{
            {"type", "RemoveAccentsOnString"},    {"AccentedStr", {{"variable", "source"}}},
            {"Result", {{"variable", "result"}}}, {"RipAccents", s.accents},
            {"RipPunctuation", s.punctuation},    {"IgnoreCase", s.lower}};
        // substr(1) drops the comma that extra starts with, and the braces make an object of the
        // rest: ", \"Result\": null" is parsed as {"Result": null} and replaces the variable
        // reference set above.
        if (!extra.empty())
            action.update(nlohmann::ordered_json::parse("{" + extra.substr(1) + "}"));
        // AGAIN is a global transition because the machine rests in Done after a strip, and Done
        // has no transitions of its own.
        return Load(R"({"variables": {"strings": {"source": )" + JsonText(source) +
                    R"(, "result": "prior"}},
          "globalTransitions": {"AGAIN": "Strip"},
          "states": [{"name": "Strip", "actions": [)" +
                    action.dump() + R"(],
              "transitions": {"FINISHED": "Done"}},
            {"name": "Done"}]})");
    }
    // Needs a loaded machine, since the result of Find is dereferenced. The sink is cleared after
    // the frame, so lines logged while the old machine goes are dropped too.
    void Reset() {
        world.Destroy(*world.Find("Flow"));
        Frame();
        sink->Clear();
    }
};

const NullableText NUL = std::nullopt;

TEST_F(RemoveAccentsOnStringTest, StripsInTheFixedOrder) {
    struct Case {
        NullableText source;
        Switches s;
        NullableText result;
    };
    // Switches left out of the braces stay false: {true} strips accents only, {false, true}
    // punctuation only. Letters such as ø and ł have no decomposition and so keep their stroke,
    // and $ or + are symbols, not punctuation. U+1D167 is itself a non-spacing mark but is stored
    // as two surrogates, and it is expected to stay.
    const Case cases[] = {
        {u"Crème, brûlée!", {}, u"Crème, brûlée!"},
        {u"Crème brûlée", {true}, u"Creme brulee"},
        {u"é e\u0301 ñ", {true}, u"e e n"},
        {u"øłßđ", {true}, u"øłßđ"},
        {u"Hello, world!", {false, true}, u"Hello world"},
        {u"a-b_c(d)[e]{f}«g»“h”¡i¿j'k\"l", {false, true}, u"abcdefghijkl"},
        {u"$+^`|~<=>", {false, true}, u"$+^`|~<=>"},
        {u"¡Qué tal, Señor!", {true, true, true}, u"que tal senor"},
        {u"ÀÉÎ", {false, false, true}, u"àéî"},
        {u"İstanbul", {true, false, true}, u"istanbul"},  // no combining dot comes back
        {u"x\U0001D167y\U0001F600", {true, true}, u"x\U0001D167y\U0001F600"},
        {NUL, {}, NUL},
        {NUL, {true}, NUL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NullableToUtf8(c.source));
        StateMachine* machine = LoadStrip(c.source, c.s);
        ASSERT_TRUE(machine && machine->IsLoaded());
        Frame();
        // Both sides are optional texts, so a null result matches only an expected null, not an
        // empty text.
        EXPECT_EQ(machine->StringVariable("result")->value, c.result)
            << NullableToUtf8(machine->StringVariable("result")->value);
        EXPECT_EQ(machine->ActiveStateName(), "Done");
        EXPECT_TRUE(machine->Errors().empty());
        Reset();
    }
}

TEST_F(RemoveAccentsOnStringTest, EmptyStaysEmptyUnderEverySwitch) {
    // Bits 0, 1 and 2 of the mask are accents, punctuation and lower case: mask 5 strips accents
    // and lowers.
    for (int mask = 0; mask < 8; ++mask) {
        SCOPED_TRACE(mask);
        StateMachine* machine = LoadStrip(u"", {(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0});
        Frame();
        EXPECT_EQ(machine->StringVariable("result")->value, NullableText(u""));
        Reset();
    }
}

TEST_F(RemoveAccentsOnStringTest, LowersByTheCurrentLocale) {
    text.SetCurrentLocale("tr_TR");
    StateMachine* machine = LoadStrip(u"ILIK İSTANBUL", {false, false, true});
    Frame();
    EXPECT_EQ(machine->StringVariable("result")->value, NullableText(u"ılık istanbul"));
}

TEST_F(RemoveAccentsOnStringTest, AFailureKeepsTheResultReportsAndStillFinishes) {
    struct Case {
        NullableText source;
        Switches s;
        std::string extra;
        std::string message;
    };
    // A null text passes the accent step, so with accents and lower case on it is the lowering
    // that reports it. The last two rows replace a whole reference with null, which is a different
    // failure from a variable that holds null.
    const Case cases[] = {
        {NUL, {false, true}, "", "FilterCodeUnits: the text is null"},
        {NUL, {true, false, true}, "", "ToLower: the text is null"},
        {u"text", {}, R"(, "AccentedStr": null)", "read of an absent text handle"},
        {u"text", {true}, R"(, "Result": null)", "write to an absent text handle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        StateMachine* machine = LoadStrip(c.source, c.s, c.extra);
        ASSERT_TRUE(machine && machine->IsLoaded());
        Frame();
        // Still "prior", so a failing action must not write a partial or empty result first.
        EXPECT_EQ(machine->StringVariable("result")->value, NullableText(u"prior"));
        EXPECT_EQ(machine->ActiveStateName(), "Done");
        // An assertion that stops the test, because the next lines index the first error.
        ASSERT_EQ(machine->Errors().size(), 1u);
        EXPECT_EQ(machine->Errors()[0].message, c.message);
        EXPECT_EQ(machine->Errors()[0].action, "RemoveAccentsOnString");
        EXPECT_TRUE(sink->Contains("actions[0] RemoveAccentsOnString: " + c.message));
        Reset();
    }
}

// Looks at single code units, so a mark outside the Basic Multilingual Plane, held as two
// surrogates, is not noticed.
bool HasMark(TextServices& services, const std::u16string& text) {
    return std::any_of(text.begin(), text.end(), [&](char16_t unit) {
        return services.CategoryOf(unit) == GeneralCategory::Mn;
    });
}

// Eight code points come out longer than they went in, as decomposing, dropping the marks and
// composing again gives: U+0CCB is U+0CC6 U+0CC2 U+0CD5, whose first part is a non-spacing mark
// and whose rest no longer composes; seven compatibility ideographs decompose to one ideograph
// outside the Basic Multilingual Plane (one code point, two code units).
const std::set<char32_t> LONGER_AFTER_STRIPPING = {0x0CCB, 0xFA6C, 0xFACF, 0xFAD0,
                                                   0xFAD1, 0xFAD5, 0xFAD6, 0xFAD7};

TEST_F(RemoveAccentsOnStringTest, EveryBmpCodePointComesOutWithoutMarksComposedAndNoLonger) {
    // The first frame strips the empty text and leaves the machine in Done, ready for AGAIN. The
    // variable pointers taken below are reused for all later strips.
    StateMachine* machine = LoadStrip(u"", {true, true, true});
    Frame();
    auto* source = machine->StringVariable("source");
    auto* result = machine->StringVariable("result");
    std::u16string all;
    std::set<char32_t> longer;
    int failures = 0;
    // The counter is wider than 16 bits because a char16_t would wrap from 0xFFFF to 0 and the
    // loop would not end. Lone surrogates are among the inputs. Twenty failures stop the sweep, to
    // keep the output readable.
    for (char32_t c = 0; c <= 0xFFFF && failures < 20; ++c) {
        std::u16string one(1, static_cast<char16_t>(c));
        all += one;
        source->value = one;
        // The result is read with no Frame in between, so the strip has to run within SendEvent.
        machine->SendEvent("AGAIN");
        ASSERT_TRUE(result->value.has_value());
        const std::u16string& out = *result->value;
        // The size is in code units, so one ideograph outside the Basic Multilingual Plane counts
        // as two and lands in the set.
        if (out.size() > 1) longer.insert(c);
        if (HasMark(text, out) || text.NormalizeNfc(out) != out) {
            ++failures;
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
        }
    }
    EXPECT_EQ(longer, LONGER_AFTER_STRIPPING);
    // All the code units in one text test what neighbours do to each other: 0xDBFF followed by
    // 0xDC00, for example, now forms the pair for U+10FC00. The few that grow must be outweighed
    // by the marks that are dropped.
    source->value = all;
    machine->SendEvent("AGAIN");
    const std::u16string& out = *result->value;
    EXPECT_LE(out.size(), all.size());
    EXPECT_FALSE(HasMark(text, out));
    EXPECT_EQ(text.NormalizeNfc(out), out);
    EXPECT_TRUE(machine->Errors().empty());
}

}  // namespace
}  // namespace tether

/*
 * Runs the StringCompareAdvanced action inside small state machines and checks what each
 * comparison leaves behind: the events sent, the bool "same" and the warnings logged. LoadCompare
 * writes the graph as JSON, with the action in the state Compare and a Probe action in the state
 * Done. Frame then drives the machine, and the tests count events or read the variables. Events,
 * log lines and probe calls pile up over frames and machines, so Reset has to run between two
 * cases of one test.
 */
#include <nlohmann/json.hpp>

#include "actions/StringCompareAdvanced.h"
#include "fsm/FsmFixture.h"

namespace tether {
namespace {

// Compared with whole log lines, so it must match the action's text letter for letter.
const char* const WARNING = "Doing string comparisment with accents and cases";

// A null text gives the bare word null, so it loads as null and not as an empty or a four-letter
// string.
std::string JsonText(const NullableText& text) {
    return text ? nlohmann::json(ToUtf8(*text)).dump() : "null";
}

// With all three false the comparison is exact and is made once, on entry.
struct CompareOptionsUnderTest {
    bool accents = false;
    bool ignoreCase = false;
    bool everyFrame = false;
};

struct StringCompareAdvancedTest : FsmFixture {
    // A machine comparing the variables a and b (b left out: the default compareTo), storing
    // into "same" (true beforehand) and staying in its state unless finishedTo is given. extra
    // holds further members of the action (", \"storeResult\": null"), which replace these.
    StateMachine* LoadCompare(const NullableText& a, const std::optional<NullableText>& b,
                              CompareOptionsUnderTest o, const std::string& extra = "",
                              const std::string& transitions = "{}") {
        nlohmann::ordered_json action{{"type", "StringCompareAdvanced"},
                                      {"stringVariable", {{"variable", "a"}}}};
        // The two levels of optional differ: an empty b leaves compareTo out of the action, while
        // a b that holds a null text still refers to the variable, whose value is then null.
        if (b) action["compareTo"] = {{"variable", "b"}};
        action.update(nlohmann::ordered_json{{"equalEvent", "EQ"},
                                             {"notEqualEvent", "NE"},
                                             {"storeResult", {{"variable", "same"}}},
                                             {"ignoreAccents", o.accents},
                                             {"ignoreCase", o.ignoreCase},
                                             {"everyFrame", o.everyFrame}});
        // Merged last so that its members win over those above. The leading comma is cut off
        // before parsing.
        if (!extra.empty())
            action.update(nlohmann::ordered_json::parse("{" + extra.substr(1) + "}"));
        // The variable b is declared even when the action does not refer to it. With the default
        // transitions "{}" FINISHED leads nowhere and the machine stays in Compare.
        std::string graph = R"({"variables": {"strings": {"a": )" + JsonText(a) + R"(, "b": )" +
                            JsonText(b ? *b : NullableText()) + R"(}, "bools": {"same": true}},
          "events": ["EQ", "NE"],
          "states": [{"name": "Compare", "actions": [)" +
                            action.dump() + R"(],
              "transitions": )" +
                            transitions + R"(},
            {"name": "Done", "actions": [{"type": "Probe", "flag": {"variable": "same"}, "stay": true}]}]})";
        return Load(graph);
    }
    // Counts only lines at warning level that equal the text in full.
    int Warnings() const {
        auto lines = sink->Messages(LogLevel::Warning);
        return static_cast<int>(std::count(lines.begin(), lines.end(), WARNING));
    }
    void Reset() {
        world.Destroy(*world.Find("Flow"));
        Frame();
        events.clear();
        sink->Clear();
        // The calls are kept by the ProbeAction class, not by the machine, so they would outlive
        // the destroyed one.
        ProbeAction::Calls().clear();
    }
};

TEST_F(StringCompareAdvancedTest, EachPairOfSwitchesSelectsItsMode) {
    struct Case {
        NullableText a;
        std::optional<NullableText> b;
        bool accents, ignoreCase, equal;
    };
    // A typed null: used for b it fills the outer optional with a null text. A bare std::nullopt
    // would leave b out, and *c.b in the loop would have nothing to read.
    const NullableText NUL = std::nullopt;
    // The last row shows that both switches together do not mean the exact comparison: é equals e
    // followed by U+0301 there, while the exact rows tell the two apart.
    const Case cases[] = {
        // Exact: no culture rules at all.
        {u"Apple", u"apple", false, false, false},
        {u"é", u"e", false, false, false},
        {u"é", u"e\u0301", false, false, false},
        {u"Crème brûlée", u"Crème brûlée", false, false, true},
        {NUL, NUL, false, false, true},
        // Accents ignored, case counts.
        {u"é", u"e", true, false, true},
        {u"É", u"e", true, false, false},
        {u"Apple", u"apple", true, false, false},
        // Case ignored, accents count.
        {u"Apple", u"apple", false, true, true},
        {u"é", u"e", false, true, false},
        // Both switches: no options, so both count.
        {u"Apple", u"apple", true, true, false},
        {u"é", u"e", true, true, false},
        {u"Señor", u"Señor", true, true, true},
        {u"é", u"e\u0301", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NullableToUtf8(c.a) + " / " + NullableToUtf8(*c.b) +
                     (c.accents ? " accents" : "") + (c.ignoreCase ? " case" : ""));
        StateMachine* machine = LoadCompare(c.a, c.b, {c.accents, c.ignoreCase, false});
        ASSERT_TRUE(machine && machine->IsLoaded());
        Frame();
        EXPECT_EQ(Count("EQ"), c.equal ? 1 : 0);
        EXPECT_EQ(Count("NE"), c.equal ? 0 : 1);
        EXPECT_EQ(machine->BoolVariable("same")->value, c.equal);
        // The warning belongs to an equal outcome with both switches on; an unequal one logs
        // nothing.
        EXPECT_EQ(Warnings(), c.accents && c.ignoreCase && c.equal ? 1 : 0);
        Reset();
    }
}

TEST_F(StringCompareAdvancedTest, DefaultCompareToHoldsTheEmptyText) {
    for (int mode = 0; mode < 4; ++mode) {
        // Bit 0 is ignoreAccents and bit 1 ignoreCase, so mode 3 sets both.
        CompareOptionsUnderTest o{(mode & 1) != 0, (mode & 2) != 0, false};
        SCOPED_TRACE(mode);
        LoadCompare(u"", std::nullopt, o);
        Frame();
        EXPECT_EQ(Count("EQ"), 1);
        Reset();
        // Here the first argument is a null text and the second leaves compareTo out. Null differs
        // from the default empty text in all four modes.
        LoadCompare(std::nullopt, std::nullopt, o);
        Frame();
        EXPECT_EQ(Count("NE"), 1);
        Reset();
    }
}

TEST_F(StringCompareAdvancedTest, OnceMeansOneEventPerVisitAndFinishes) {
    // The state stays active, but the finished action gets no per-frame calls.
    StateMachine* machine = LoadCompare(u"a", u"b", {});
    ASSERT_TRUE(machine);
    for (int i = 0; i < 5; ++i) Frame();
    // The whole list is compared, which also fixes the order: the outcome is sent before FINISHED,
    // and four further frames add nothing.
    EXPECT_EQ(events, (std::vector<std::string>{"NE", "FINISHED"}));
    EXPECT_EQ(machine->ActiveStateName(), "Compare");
    Reset();
    machine = LoadCompare(u"a", u"b", {}, "", R"({"FINISHED": "Done"})");
    Frame();
    EXPECT_EQ(machine->ActiveStateName(), "Done");
    Reset();
    // The equal event is absent: nothing is sent, the bool is still written.
    machine = LoadCompare(u"a", u"a", {}, R"(, "equalEvent": null)", R"({"FINISHED": "Done"})");
    Frame();
    EXPECT_EQ(events, (std::vector<std::string>{"FINISHED"}));
    EXPECT_TRUE(machine->BoolVariable("same")->value);
}

TEST_F(StringCompareAdvancedTest, EveryFrameRepeatsAndSeesChangesBetweenFrames) {
    StateMachine* machine = LoadCompare(u"Apple", u"Apple", {true, true, true});
    ASSERT_TRUE(machine);
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(Count("EQ"), 5);  // on entry, then each following frame
    EXPECT_EQ(Warnings(), 5);
    EXPECT_EQ(Count("FINISHED"), 0);

    // With both switches on case counts, so the changed variable makes the texts unequal. That
    // sends NE and leaves the warnings at 5.
    machine->StringVariable("b")->value = u"apple";
    Frame();
    EXPECT_EQ(Count("NE"), 1);
    EXPECT_FALSE(machine->BoolVariable("same")->value);
    EXPECT_EQ(Warnings(), 5);

    // The cast relies on the comparison being the first action of the first state, as LoadCompare
    // writes it. The switch is changed on the running action, so the next frame must read it
    // afresh: Apple and apple are now equal, and one switch alone gives no warning.
    auto& action = static_cast<StringCompareAdvanced&>(*machine->Graph().states[0].actions[0]);
    action.ignoreAccents = false;  // ignore case only
    Frame();
    EXPECT_EQ(Count("EQ"), 6);
    EXPECT_EQ(Warnings(), 5);
}

TEST_F(StringCompareAdvancedTest, AnAbsentTextSkipsTheComparisonButStillFinishes) {
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        // The reference itself is null here, not the text it leads to. Since "same" starts as true
        // and x differs from y, a comparison that ran after all would show up as false.
        StateMachine* machine =
            LoadCompare(u"x", u"y", {(mode & 1) != 0, (mode & 2) != 0, false},
                        R"(, "stringVariable": null)", R"({"FINISHED": "Done"})");
        Frame();
        EXPECT_EQ(events, (std::vector<std::string>{"FINISHED"}));
        EXPECT_TRUE(machine->BoolVariable("same")->value);  // untouched
        EXPECT_TRUE(machine->Errors().empty());
        EXPECT_TRUE(sink->Lines().empty());
        Reset();
    }
}

TEST_F(StringCompareAdvancedTest, TheBoolHoldsTheOutcomeWhenTheEventIsHandled) {
    // The unequal row is the telling one: "same" starts as true, so a bool written only after the
    // event went out would reach the probe as true instead of false.
    const std::pair<const char16_t*, bool> cases[] = {{u"same", true}, {u"other", false}};
    for (const auto& [b, equal] : cases) {
        for (int mode = 0; mode < 4; ++mode) {
            SCOPED_TRACE(mode);
            LoadCompare(u"same", NullableText(b), {(mode & 1) != 0, (mode & 2) != 0, false}, "",
                        R"({"EQ": "Done", "NE": "Done"})");
            Frame();
            // Stops the test when Done was not entered exactly once, before the first call is
            // indexed.
            ASSERT_EQ(ProbeAction::Calls().size(), 1u);
            EXPECT_EQ(ProbeAction::Calls()[0].flag, equal);
            Reset();
        }
    }
    // Without storeResult the events still go out.
    LoadCompare(u"same", NullableText(u"same"), {}, R"(, "storeResult": null)");
    Frame();
    EXPECT_EQ(Count("EQ"), 1);
}

}  // namespace
}  // namespace tether

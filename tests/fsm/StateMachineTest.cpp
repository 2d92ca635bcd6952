/*
 * Pins down how a machine moves through its states: when it starts, when hooks run, how events and
 * transitions cut a state short, and what happens on endless loops, throwing actions and bad
 * graphs. The tests load small graphs of probe actions, run frames, and read the order of the
 * recorded calls. Since the machine starts in the first frame after loading, expectations on
 * states come after a Frame().
 */
#include "fsm/FsmFixture.h"

namespace tether {
namespace {

using StateMachineTest = FsmFixture;

TEST_F(StateMachineTest, EntersTheStartStateAtStartAndFollowsFinished) {
    StateMachine* machine = Load(R"({
      "startState": "B",
      "states": [
        {"name": "A", "actions": [{"type": "Probe", "label": "A"}]},
        {"name": "B", "actions": [{"type": "Probe", "label": "B"}, {"type": "Probe", "label": "B2"}],
         "transitions": {"FINISHED": "C"}},
        {"name": "C", "actions": [{"type": "Probe", "label": "C", "stay": true}]}
      ]})");
    ASSERT_TRUE(machine && machine->IsLoaded());
    // Loading alone enters no state; the name is empty until the first frame.
    EXPECT_EQ(machine->ActiveStateName(), "");
    Frame();
    // Both actions of B finish on entry, which raises FINISHED and leads to C within the same
    // frame. The trace is therefore B, B2, C, and A, though listed first, is not entered because
    // startState names B.
    EXPECT_EQ(machine->ActiveStateName(), "C");
    const auto& calls = ProbeAction::Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].state, "B");
    EXPECT_EQ(calls[1].state, "B2");
    EXPECT_EQ(calls[2].state, "C");
}

// Frame 1 enters S and F, and F finishes at once. Frames 2 and 3 update only S, which gives two
// enters and two updates: there is no update in the frame of entry, and none for a finished
// action.
TEST_F(StateMachineTest, CallsPerFrameHooksFromTheFrameAfterEntryUntilFinished) {
    StateMachine* machine = Load(R"({
      "states": [{"name": "Stay", "actions": [{"type": "Probe", "label": "S", "stay": true},
                                              {"type": "Probe", "label": "F"}]}]})");
    ASSERT_TRUE(machine);
    Frame();
    Frame();
    Frame();
    std::vector<std::string> seen;
    for (const auto& call : ProbeAction::Calls()) seen.push_back(call.hook + " " + call.state);
    EXPECT_EQ(seen, (std::vector<std::string>{"enter S", "enter F", "update S", "update S"}));
}

// IGNORED is a known event with no transition, so A1 sends it and the state carries on. GO from A2
// does have one, so B is entered and A3 is skipped.
TEST_F(StateMachineTest, AnEventFromAHookLeavesTheStateBeforeItsNextAction) {
    StateMachine* machine = Load(R"({
      "events": ["IGNORED"],
      "globalTransitions": {"RESET": "A"},
      "states": [
        {"name": "A", "actions": [{"type": "Probe", "label": "A1", "sendOnEnter": "IGNORED", "stay": true},
                                  {"type": "Probe", "label": "A2", "sendOnEnter": "GO"},
                                  {"type": "Probe", "label": "A3"}],
         "transitions": {"GO": "B"}},
        {"name": "B", "actions": [{"type": "Probe", "label": "B", "stay": true}]}
      ]})");
    ASSERT_TRUE(machine);
    Frame();
    EXPECT_EQ(machine->ActiveStateName(), "B");
    std::vector<std::string> seen;
    for (const auto& call : ProbeAction::Calls()) seen.push_back(call.state);
    EXPECT_EQ(seen, (std::vector<std::string>{"A1", "A2", "B"}));

    // Events from outside are handled at once; a global transition applies in every state.
    machine->SendEvent("NOT_IN_GRAPH");
    EXPECT_EQ(machine->ActiveStateName(), "B");
    machine->SendEvent("RESET");
    EXPECT_EQ(machine->ActiveStateName(), "B");  // A2 sends GO on entry again
    // The start counts as a change too: into A, GO to B, RESET to A, GO to B again makes 4. The
    // unknown event adds nothing.
    EXPECT_EQ(machine->StateChanges(), 4);
}

// States without actions finish on entry, so these two would chase each other forever inside one
// frame. The machine stops at the limit, reports it, and resumes in the next frame.
TEST_F(StateMachineTest, HoldsALoopOfTransitionsUntilTheNextFrame) {
    StateMachine* machine = Load(R"({
      "states": [{"name": "Ping", "transitions": {"FINISHED": "Pong"}},
                 {"name": "Pong", "transitions": {"FINISHED": "Ping"}}]})");
    ASSERT_TRUE(machine);
    Frame();
    EXPECT_EQ(machine->StateChanges(), StateMachine::MAX_STATE_CHANGES_AT_ONCE);
    ASSERT_EQ(machine->Errors().size(), 1u);
    EXPECT_NE(machine->Errors()[0].message.find("state changes without a frame between"),
              std::string::npos);
    Frame();
    // The second frame uses up a full limit again, but the error count stays at 1, so a lasting
    // loop does not add an error per frame.
    EXPECT_EQ(machine->StateChanges(), 2 * StateMachine::MAX_STATE_CHANGES_AT_ONCE);
    EXPECT_EQ(machine->ErrorCount(), 1);
}

TEST_F(StateMachineTest, ReportsAThrowingActionAndGoesOn) {
    StateMachine* machine = Load(R"({
      "states": [{"name": "Fail", "actions": [{"type": "Probe", "label": "X", "throwOnEnter": true}],
                  "transitions": {"FINISHED": "After"}},
                 {"name": "After", "actions": [{"type": "Probe", "label": "Y", "stay": true}]}]})");
    ASSERT_TRUE(machine);
    Frame();
    // An action that throws counts as finished: the probe did not reach its own Finish call, yet
    // FINISHED still leads to After.
    EXPECT_EQ(machine->ActiveStateName(), "After");
    ASSERT_EQ(machine->Errors().size(), 1u);
    EXPECT_EQ(machine->Errors()[0].state, "Fail");
    EXPECT_EQ(machine->Errors()[0].action, "Probe");
    EXPECT_EQ(machine->Errors()[0].message, "probe failed on purpose");
    // The log line adds what the error record is not asked for here: the machine, its object and
    // the index of the action in the state.
    EXPECT_TRUE(
        sink->Contains("StateMachine \"Test\" on \"Flow\": state \"Fail\": actions[0] Probe: probe "
                       "failed on purpose"));
}

TEST_F(StateMachineTest, RejectsBadGraphsNamingThePlace) {
    // Each pair is a graph and a fragment of the message it must cause. The fragments name the
    // place inside the graph, down to the field, so that a scene's author can find the mistake.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"states": []})", "states: expected a non-empty array"},
        {R"({"states": [{"name": "A", "actions": [{"type": "Nope"}]}]})",
         "states[0] \"A\": actions[0]: unknown action type \"Nope\""},
        {R"({"states": [{"name": "A", "actions": [{"type": "Probe", "colour": 1}]}]})",
         "states[0] \"A\": actions[0] Probe.colour: no such field"},
        {R"({"states": [{"name": "A", "actions": [{"type": "Probe", "flag": {"variable": "x"}}]}]})",
         "Probe.flag: unknown bool variable \"x\""},
        {R"({"states": [{"name": "A", "actions": [{"type": "Probe", "sendOnEnter": "GO"}]}]})",
         "Probe.sendOnEnter: unknown event \"GO\""},
        {R"({"states": [{"name": "A", "actions": [{"type": "Probe", "stay": "yes"}]}]})",
         "Probe.stay: expected a bool, got \"yes\""},
        {R"({"states": [{"name": "A", "transitions": {"GO": "Z"}}]})",
         "states[0] \"A\": transitions.GO: no state named \"Z\""},
        {R"({"startState": "Z", "states": [{"name": "A"}]})", "startState: no state named \"Z\""},
        {R"({"states": [{"name": "A"}, {"name": "A"}]})", "a second state of this name"},
        {R"({"variables": {"bools": {"b": 1}}, "states": [{"name": "A"}]})",
         "variables.bools.b: expected a bool"},
        {R"("just text")", "expected an object"},
    };
    for (const auto& [graph, message] : cases) {
        SCOPED_TRACE(graph);
        // Cleared per case so that the last line read below was logged for this graph.
        sink->Clear();
        StateMachine* machine = Load(graph);
        ASSERT_TRUE(machine);
        EXPECT_FALSE(machine->IsLoaded());
        ASSERT_FALSE(sink->Lines().empty());
        std::string line = sink->Lines().back().message;
        // rfind with position 0 can match only at the start, so this checks that the line begins
        // with the machine and its object.
        EXPECT_EQ(line.rfind("StateMachine \"Test\" on \"Flow\": ", 0), 0u) << line;
        EXPECT_NE(line.find(message), std::string::npos) << line;
        // The cases share one world, and Load looks its object up by name. The old "Flow" has to
        // be gone, with a frame run after Destroy, before the next case loads another.
        world.Destroy(*world.Find("Flow"));
        Frame();
    }
}

// Two kinds of nothing are told apart in the graph: {"value": null} is a handle holding a null
// text, while a plain null is an absent handle. The probe records the absent flag as false.
TEST_F(StateMachineTest, ReadsTypedInValuesVariablesAndAbsentHandles) {
    StateMachine* machine = Load(R"({
      "variables": {"strings": {"name": "Zoë", "none": null}, "bools": {"on": true}},
      "states": [{"name": "A", "actions": [
        {"type": "Probe", "label": "typed", "flag": true, "text": "typed ✓"},
        {"type": "Probe", "label": "vars", "flag": {"variable": "on"}, "text": {"variable": "name"}},
        {"type": "Probe", "label": "null", "text": {"value": null}},
        {"type": "Probe", "label": "absent", "flag": null, "text": null, "stay": true}]}]})");
    ASSERT_TRUE(machine);
    Frame();
    const auto& calls = ProbeAction::Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_TRUE(calls[0].flag);
    EXPECT_EQ(calls[0].text, NullableText(u"typed ✓"));
    EXPECT_TRUE(calls[1].flag);
    EXPECT_EQ(calls[1].text, NullableText(u"Zoë"));
    EXPECT_EQ(calls[2].text, std::nullopt);
    EXPECT_FALSE(calls[3].flag);
    // A declared variable with a null value is found and holds nullopt; an undeclared one gives a
    // null pointer, so callers must check before reading `value`.
    EXPECT_EQ(machine->StringVariable("none")->value, std::nullopt);
    EXPECT_EQ(machine->StringVariable("missing"), nullptr);
}

TEST_F(StateMachineTest, BroadcastReachesMachinesByName) {
    StateMachine* machine = Load(R"({
      "states": [{"name": "Idle", "actions": [{"type": "Probe", "stay": true}], "transitions": {"PLAY": "Playing"}},
                 {"name": "Playing", "actions": [{"type": "Probe", "stay": true}]}]})");
    ASSERT_TRUE(machine);
    Frame();
    const ComponentRegistry::Operation* broadcast =
        registry.FindOperation("StateMachine.Broadcast");
    ASSERT_NE(broadcast, nullptr);
    (*broadcast)(world, {std::string("PLAY"), std::string("Other")});
    // The second argument limits the broadcast to machines of that name. This one is called
    // "Test", so it stays in Idle.
    EXPECT_EQ(machine->ActiveStateName(), "Idle");
    (*broadcast)(world, {std::string("PLAY")});
    // With no name given the event reaches this machine, and the transition is done when the call
    // returns, without a frame.
    EXPECT_EQ(machine->ActiveStateName(), "Playing");
}

}  // namespace
}  // namespace tether

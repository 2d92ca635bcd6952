/*
 * Tests the stock actions from inside running machines: waiting, sending events, setting
 * variables, comparing positions and calling operations, and then the summary of the machines in a
 * world. Each test loads a graph that uses the actions, steps the world, and reads the outcome
 * from the active state, the observed events, the variables or the recorded errors. The timed
 * tests pass their own frame lengths so the moment of each change can be worked out by hand.
 */
#include "engine/fsm/FsmSummary.h"
#include "fsm/FsmFixture.h"

namespace tether {
namespace {

using StockActionsTest = FsmFixture;

// A component whose only job is to keep the arguments of its calls, so a test can see which object
// was reached and with what.
struct Door : Behaviour {
    std::vector<OperationArgs> opened;
};

TEST_F(StockActionsTest, WaitsOnTheEngineTime) {
    StateMachine* machine = Load(R"({
      "states": [{"name": "Wait", "actions": [{"type": "Wait", "time": 0.47, "finishEvent": "DONE"}],
                  "transitions": {"DONE": "Done"}},
                 {"name": "Done"}]})");
    ASSERT_TRUE(machine);
    Frame(0.1);  // enters at t = 0.1
    // Four more frames bring the time to 0.5, so 0.4 of the 0.47 has passed and the machine still
    // waits.
    for (int i = 0; i < 4; ++i) Frame(0.1);
    EXPECT_EQ(machine->ActiveStateName(), "Wait");
    world.GetTime().timeScale = 0.5f;  // scaled time: 0.05 a frame from now on
    // At half speed the waited time grows to 0.45 here, still short of 0.47, and to 0.50 in the
    // next frame, which ends the wait. A wait on unscaled time would have ended in this frame.
    Frame(0.1);
    EXPECT_EQ(machine->ActiveStateName(), "Wait");
    Frame(0.1);
    EXPECT_EQ(machine->ActiveStateName(), "Done");
    EXPECT_EQ(Count("DONE"), 1);
}

TEST_F(StockActionsTest, SendsEventsLaterAndToOtherMachines) {
    StateMachine* machine = Load(R"({
      "events": ["PING", "PONG"],
      "states": [{"name": "A", "actions": [{"type": "SendEvent", "sendEvent": "PING", "delay": 0.25},
                                           {"type": "SendEvent", "sendEvent": "PONG", "toMachine": "Other"}],
                  "transitions": {"PING": "B"}},
                 {"name": "B", "actions": [{"type": "SendEvent", "sendEvent": "PONG", "toMachine": "*"}],
                  "transitions": {"PONG": "C"}},
                 {"name": "C"}]})");
    ASSERT_TRUE(machine);
    // The state is entered at 0.1 and PING is due 0.25 later. After the second frame 0.1 has
    // passed, after the third 0.2, and after the fourth 0.3, so PING is sent in the fourth.
    Frame(0.1);
    Frame(0.1);
    EXPECT_EQ(machine->ActiveStateName(), "A");
    EXPECT_EQ(Count("PONG"), 0);  // the machine named Other does not exist
    Frame(0.1);
    Frame(0.1);
    // PING leads to B, whose PONG goes to "*". That includes the sender itself, so the machine
    // moves on to C in the same frame.
    EXPECT_EQ(machine->ActiveStateName(), "C");
    EXPECT_EQ(Count("PING"), 1);
}

// The ball's height is compared with 0 within 0.5: 0.4 counts as equal, 3 as greater and -3 as
// less. LEVEL and HIGH have no transition, so the state stays and, with everyFrame, compares again
// after each move.
TEST_F(StockActionsTest, SetsVariablesAndComparesPositions) {
    StateMachine* machine = Load(R"({
      "variables": {"strings": {"name": "old"}, "bools": {"flag": false, "source": true}},
      "events": ["LOW", "LEVEL", "HIGH"],
      "states": [{"name": "Set", "actions": [
                    {"type": "SetStringValue", "stringVariable": {"variable": "name"}, "stringValue": "new"},
                    {"type": "SetBoolValue", "boolVariable": {"variable": "flag"}, "boolValue": {"variable": "source"}},
                    {"type": "ComparePosition", "gameObject": "Ball", "axis": "y", "value": 0, "tolerance": 0.5,
                     "lessThan": "LOW", "equal": "LEVEL", "greaterThan": "HIGH", "everyFrame": true}],
                  "transitions": {"LOW": "Fell"}},
                 {"name": "Fell", "actions": [{"type": "ComparePosition", "axis": "w"}]}]})",
                                 R"({"name": "Ball", "position": [0, 0.4, 0]})");
    ASSERT_TRUE(machine);
    Frame();
    EXPECT_EQ(machine->StringVariable("name")->value, NullableText(u"new"));
    EXPECT_TRUE(machine->BoolVariable("flag")->value);
    EXPECT_EQ(Count("LEVEL"), 1);
    world.Find("Ball")->GetTransform().SetPosition({0, 3, 0});
    Frame();
    EXPECT_EQ(Count("HIGH"), 1);
    world.Find("Ball")->GetTransform().SetPosition({0, -3, 0});
    Frame();
    EXPECT_EQ(machine->ActiveStateName(), "Fell");
    // The bad axis passes loading and is reported only when the action runs on entering Fell.
    ASSERT_EQ(machine->Errors().size(), 1u);
    EXPECT_EQ(machine->Errors()[0].message, "axis must be \"x\", \"y\" or \"z\", not \"w\"");
}

TEST_F(StockActionsTest, CallsOperationsAndComponentMethodsWithArguments) {
    std::vector<OperationArgs> calls;
    registry.RegisterOperation("Game.Finish",
                               [&](World&, const OperationArgs& args) { calls.push_back(args); });
    // Door must be registered before Load, since the scene's "Gate" is made with that component.
    registry.Register<Door>("Door").Method(
        "Open", std::function<void(Door&, const OperationArgs&)>(
                    [](Door& door, const OperationArgs& args) { door.opened.push_back(args); }));
    StateMachine* machine = Load(R"({
      "variables": {"strings": {"level": "Stage ñ"}, "bools": {"won": true}},
      "states": [{"name": "Call", "actions": [
        {"type": "CallOperation", "operation": "Game.Finish",
         "arguments": [{"variable": "won"}, 120, 2.5, {"variable": "level"}, {"object": "Gate"}, ["a", "b"]]},
        {"type": "CallOperation", "operation": "Door.Open", "target": "Gate", "arguments": ["wide"]},
        {"type": "CallOperation", "operation": "Door.Open"},
        {"type": "CallOperation", "operation": "Game.Missing"}]}]})",
                                 R"({"name": "Gate", "components": [{"type": "Door"}]})");
    ASSERT_TRUE(machine);
    Frame();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 6u);
    // Arguments arrive with the type of their JSON value: a whole number as int64, a fraction as
    // double, an array of texts as a vector. Variables are replaced by their values and {"object":
    // ...} by a pointer to the object.
    EXPECT_EQ(std::get<bool>(calls[0][0]), true);
    EXPECT_EQ(std::get<std::int64_t>(calls[0][1]), 120);
    EXPECT_EQ(std::get<double>(calls[0][2]), 2.5);
    EXPECT_EQ(std::get<std::string>(calls[0][3]), "Stage ñ");
    EXPECT_EQ(std::get<GameObject*>(calls[0][4]), world.Find("Gate"));
    EXPECT_EQ(std::get<std::vector<std::string>>(calls[0][5]),
              (std::vector<std::string>{"a", "b"}));
    Door* door = world.Find("Gate")->GetComponent<Door>();
    // Two actions call Door.Open, but only the one with a target reaches the Gate. Without a
    // target the machine's own object is used, and "Flow" has no Door.
    ASSERT_EQ(door->opened.size(), 1u);
    EXPECT_EQ(std::get<std::string>(door->opened[0][0]), "wide");
    // Both failing calls are recorded, so the first failure does not keep the next action from
    // running.
    ASSERT_EQ(machine->Errors().size(), 2u);
    EXPECT_EQ(machine->Errors()[0].message, "\"Flow\" has no Door for \"Door.Open\"");
    EXPECT_EQ(machine->Errors()[1].message,
              "no operation or component method named \"Game.Missing\"");
}

TEST_F(StockActionsTest, SummaryListsStatesAndVariables) {
    StateMachine* machine = Load(R"({
      "variables": {"strings": {"name": "Señor", "empty": null}, "bools": {"ok": true}},
      "states": [{"name": "Only", "actions": [{"type": "Probe", "stay": true}]}]})");
    ASSERT_TRUE(machine);
    Frame();
    nlohmann::json summary = StateMachinesSummary(world);
    // The exact text can be compared because nlohmann::json sorts object keys and dump() leaves
    // non-ASCII letters unescaped by default. A null string variable stays null and does not turn
    // into "".
    EXPECT_EQ(
        summary.dump(),
        R"([{"bools":{"ok":true},"errors":0,"loaded":true,"name":"Test","object":"Flow","state":"Only",)"
        R"("strings":{"empty":null,"name":"Señor"}}])");
    EXPECT_EQ(StateMachinesLine(world), "Test: Only");
}

}  // namespace
}  // namespace tether

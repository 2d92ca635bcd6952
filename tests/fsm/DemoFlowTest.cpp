/*
 * Runs the name machine of the demo scene file, first as the scene sets it up and then with
 * another name that is stored in a variable and announced by an event.
 */
#include "fsm/FsmFixture.h"

namespace tether {
namespace {

using DemoFlowTest = FsmFixture;

TEST_F(DemoFlowTest, ThePlayerNameMachineNormalisesAndRecognisesTheName) {
    SceneLoadResult result = loader.LoadFile(world, "scenes/demo/flow.json");
    ASSERT_TRUE(result.Ok()) << result.error;
    auto* machine = world.Find("Flow")->GetComponent<StateMachine>();
    ASSERT_TRUE(machine && machine->IsLoaded());
    Frame();
    EXPECT_EQ(machine->ActiveStateName(), "Welcome");
    EXPECT_EQ(machine->StringVariable("cleanName")->value, NullableText(u"senor zoebrulee"));
    EXPECT_TRUE(machine->BoolVariable("nameMatches")->value);
    // 61 frames of 1/60 s make about 1.02 s, enough to go from Welcome to Ready.
    for (int i = 0; i < 61; ++i) Frame();
    EXPECT_EQ(machine->ActiveStateName(), "Ready");

    machine->StringVariable("typedName")->value = u"Señora Zoë";
    machine->SendEvent("NAME_ENTERED");
    EXPECT_EQ(machine->ActiveStateName(), "AskAgain");
    EXPECT_FALSE(machine->BoolVariable("nameMatches")->value);
    EXPECT_EQ(machine->ErrorCount(), 0);
}

}  // namespace
}  // namespace tether

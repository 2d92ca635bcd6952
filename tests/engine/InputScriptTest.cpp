/*
 * Checks that a text script of timed input events is parsed and can be sampled as an input state
 * at a given time. Parse returns nothing usable on a bad line and describes the place in error.
 */
#include <gtest/gtest.h>

#include "InputScript.h"
#include "engine/Clocks.h"
#include "platform/World.h"

namespace tether {
namespace {

TEST(InputScript, ReplaysHeldTappedAndAxisInput) {
    std::string error;
    auto script = InputScript::Parse(
        "# demo\n0.5 down mouse0\n1.0 up mouse0\n1.0 tap space\n2 axis Horizontal -1\n", "in.txt",
        error);
    ASSERT_TRUE(script) << error;
    ManualClock clock;
    Log log;
    World world(clock, log);
    // An event counts from its own time on, so the button is up at 0.49 and down at 0.5.
    EXPECT_FALSE(script->Sample(0.49, world).pointerHeld[0]);
    EXPECT_TRUE(script->Sample(0.5, world).pointerHeld[0]);
    InputSnapshot atOne = script->Sample(1.0, world);
    EXPECT_FALSE(atOne.pointerHeld[0]);
    EXPECT_TRUE(atOne.keysHeld.count(KeyCode::Space));
    EXPECT_FALSE(
        script->Sample(1.02, world).keysHeld.count(KeyCode::Space));  // a tap lasts one frame
    EXPECT_EQ(script->Sample(2.0, world).axes.at("Horizontal"), -1.0f);
}

TEST(InputScript, ErrorsNameTheLineAndColumnAndEchoTheToken) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Lines and columns count from 1, and extra spaces count too. A missing argument is placed
    // where it would have begun: "1 pointer 10" is 12 characters long, so after one more space
    // that is column 14.
    for (const Case& c :
         {Case{"0.5 down mouse7",
               "in.txt:1:10: expected mouse0..mouse2 or a key name after \"down\", got \"mouse7\""},
          Case{"\nabc down space", "in.txt:2:1: expected a time in seconds, got \"abc\""},
          Case{"1 jump", "in.txt:1:3: unknown event \"jump\""},
          Case{"2 tap space\n1 tap space", "in.txt:2:1: times must not go backwards"},
          Case{"1 axis Horizontal 3",
               "in.txt:1:19: expected \"axis <name> <value from -1 to 1>\", got \"3\""},
          Case{"1  axis Horizonal 1",
               "in.txt:1:9: unknown axis \"Horizonal\" (expected Horizontal or Vertical)"},
          Case{"1 pointer 10", "in.txt:1:14: expected \"pointer <x> <y>\""},
          Case{"1 tap space now", "in.txt:1:13: unexpected \"now\" at the end of the line"}}) {
        std::string error;
        EXPECT_FALSE(InputScript::Parse(c.text, "in.txt", error)) << c.text;
        // The message may hold more than the expected text.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace tether

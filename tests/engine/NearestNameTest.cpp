/*
 * Checks which misspellings get a suggestion from a list of known names, which get none, and how
 * the suggestion reads at the end of an error message.
 */
#include <gtest/gtest.h>

#include "engine/NearestName.h"

namespace tether {
namespace {

TEST(NearestNameTest, SuggestsASlipOfTheKeysAndNothingFarther) {
    const std::vector<std::string> commands{"run", "play", "collect"};
    const std::vector<std::string> options{"--seconds", "--scene", "--seed", "--snapshot"};
    struct Case {
        const char* word;
        // Borrowed, not copied: the two lists above must outlive the table.
        const std::vector<std::string>& candidates;
        const char* nearest;
    };
    const Case cases[] = {
        {"rnu", commands, "run"},  // two neighbours swapped
        {"plya", commands, "play"},
        {"colect", commands, "collect"},  // a letter dropped
        {"RUN", commands, "run"},         // case is no slip
        {"frobnicate", commands, ""},     // nothing near
        {"x", commands, ""},
        {"", commands, ""},
        {"--secnds", options, "--seconds"},  // dashes aside
        {"--sead", options, "--seed"},
        {"--snapshop", options, "--snapshot"},
        {"--s", options, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NearestName(c.word, c.candidates), c.nearest) << c.word;
    }
    // The suggestion brings its own leading space and brackets and is empty when nothing is near,
    // so a message can append it without a check.
    EXPECT_EQ(DidYouMean("RigidBody", {"BoxCollider", "Rigidbody"}),
              R"( (did you mean "Rigidbody"?))");
    EXPECT_EQ(DidYouMean("Wobble", {"BoxCollider", "Rigidbody"}), "");
}

}  // namespace
}  // namespace tether

/*
 * Checks that records and object templates load by a path relative to the resources folder, with
 * no extension, and that paths leading outside that folder are refused. Every test writes its own
 * files into a temporary folder through the fixture before asking for them. Failed loads give an
 * empty result, and templates add an error text.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "analytics_common/TempDir.h"
#include "engine/Clocks.h"
#include "engine/SceneLoader.h"
#include "engine/resources/FileResources.h"
#include "platform/World.h"

namespace tether::test {
namespace {

class FileResourcesTest : public ::testing::Test {
  protected:
    FileResourcesTest() { RegisterEngineComponents(registry); }
    // `relative` carries the extension that lookups leave out. Folders are made first because
    // ofstream does not create them, and the temporary stream closes with its statement, so the
    // text is written before a lookup.
    void Write(const std::string& relative, const std::string& text) {
        std::filesystem::path file = root.Path() / "resources" / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    TempDir root{"tether-resources"};
    ComponentRegistry registry;
    ManualClock clock;
    Log log;
    // Built from the root, the registry and the log, so it must stay declared after them.
    FileResources resources{root.Path() / "resources", registry, &log};
};

TEST_F(FileResourcesTest, ARecordKeepsTextsNumbersAndFlags) {
    Write("Game/Settings.json",
          R"({"name": "demo", "count": 3, "ratio": 0.5, "on": true, "nested": {"x": 1}})");
    auto record = resources.Load("Game/Settings");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->GetString("name"), "demo");
    EXPECT_EQ(record->GetNumber("count"), 3.0);
    EXPECT_EQ(record->GetNumber("ratio"), 0.5);
    EXPECT_TRUE(record->GetBool("on"));
    EXPECT_FALSE(record->Has("nested"));
    EXPECT_EQ(record->GetString("count", "fallback"), "fallback");  // another kind
}

TEST_F(FileResourcesTest, MissingBrokenOrOutsidePathsGiveNothing) {
    Write("Broken.json", "{ not json");
    Write("List.json", "[1, 2]");
    // This file exists just outside the resources folder, so an empty result for "../Secret" shows
    // a refusal, not an absent file.
    std::ofstream(root.Path() / "Secret.json") << R"({"key": "outside"})";
    for (const char* path : {"Missing", "Broken", "List", "../Secret", "", "/etc/passwd"}) {
        EXPECT_FALSE(resources.Load(path)) << path;
    }
}

TEST_F(FileResourcesTest, TemplatesAreMadeUnderTheParent) {
    Write("Ui/Panel.json", R"({"objects": [{"name": "Panel", "children": [{"name": "Label"}]}]})");
    World world(clock, log);
    GameObject& canvas = world.CreateGameObject("Canvas");
    std::string error;
    auto made = resources.Instantiate(world, "Ui/Panel", &canvas.GetTransform(), error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_NE(world.Find("Canvas/Panel/Label"), nullptr);

    EXPECT_TRUE(resources.Instantiate(world, "../Ui/Panel", nullptr, error).empty());
    EXPECT_NE(error.find("not a path inside the resources folder"), std::string::npos);
    EXPECT_TRUE(resources.Instantiate(world, "Ui/Missing", nullptr, error).empty());
    EXPECT_NE(error, "");
}

}  // namespace
}  // namespace tether::test

/*
 * Tests the Analytics behaviour against a recording SDK registered as the world's ISocialSdk
 * service. Creating the behaviour starts the SDK, a successful completion activates the app, and
 * later returns from the background activate it again. The tests choose whether completions are
 * posted to the main loop or held until asked for, then count the recorded calls. World frames and
 * pause changes drive everything else.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/Clocks.h"
#include "engine/SceneLoader.h"
#include "engine/sdk/RecordingSocialSdk.h"
#include "platform/World.h"
#include "startup/Analytics.h"
#include "startup/Registration.h"

namespace tether {
namespace {

// The order of the members matters: the world is built from the clock and the log, and the SDK
// from the log and the world's main loop.
struct AnalyticsTest : ::testing::Test {
    ManualClock clock;
    Log log;
    World world{clock, log};
    RecordingSocialSdk sdk{SocialSdkSettings{"1234567890", "token"}, &log, &world.GetMainLoop()};

    // The service has to be in place before Create, because the behaviour calls Init as soon as it
    // is added.
    AnalyticsTest() { world.GetServices().Add<ISocialSdk>(sdk); }
    GameObject& Create() {
        GameObject& object = world.CreateGameObject("Startup");
        object.AddComponent<Analytics>();
        return object;
    }
    void Frame() { world.Frame(1.0 / 60.0); }
    void PauseAndResume() {
        world.SetApplicationPaused(true);
        world.SetApplicationPaused(false);
    }
};

TEST_F(AnalyticsTest, FrameRateIsCappedOnTheIPhonePlayerOnlyAndTheSdkStartsEverywhere) {
    struct Case {
        RuntimePlatform platform;
        int frameRate;
    };
    // Both cases share one world and the first object stays in it, so Init calls are counted from
    // initsBefore, not from zero.
    for (Case c : {Case{RuntimePlatform::IPhonePlayer, 60}, Case{RuntimePlatform::Android, 30}}) {
        world.GetApplication().platform = c.platform;
        // Set again for each platform: a result of 60 can then only come from the behaviour, and
        // 30 means it left the value alone.
        world.GetApplication().targetFrameRate = 30;
        int initsBefore = sdk.CountOf("Init");
        Create();
        EXPECT_EQ(world.GetApplication().targetFrameRate, c.frameRate)
            << static_cast<int>(c.platform);
        ASSERT_EQ(sdk.CountOf("Init"), initsBefore + 1);
        const auto& init = sdk.InitCalls().back();
        EXPECT_EQ(init.locale, "en_US");
        EXPECT_EQ(init.settings.appId, "1234567890") << "the stored settings";
        EXPECT_TRUE(init.hasCompletion);
        EXPECT_FALSE(init.hasHideHandler);
        EXPECT_EQ(init.authResponse, "");
    }
}

TEST_F(AnalyticsTest, ActivatesOnceWhenTheStartCompletesAndOnceForEachReturn) {
    sdk.SetCompletion(RecordingSocialSdk::Completion::Posted);
    Create();
    // This return comes before the completion and must be neither acted on now nor made up for
    // later: the next frame brings exactly one activation.
    world.SetApplicationPaused(true);
    world.SetApplicationPaused(false);
    EXPECT_EQ(sdk.CountOf("ActivateApp"), 0) << "not initialised yet";

    Frame();  // the SDK's completion arrives on the main loop
    EXPECT_EQ(sdk.Activations(), std::vector<std::string>{"1234567890"});

    world.SetApplicationPaused(true);
    EXPECT_EQ(sdk.CountOf("ActivateApp"), 1) << "going into the background never calls the SDK";
    world.SetApplicationPaused(false);
    // The second full return after the start: one activation from the completion and one from each
    // return make 3.
    PauseAndResume();
    EXPECT_EQ(sdk.CountOf("ActivateApp"), 3);
}

TEST_F(AnalyticsTest, AFailedStartNeverActivatesAndSaysNothing) {
    auto lines = std::make_shared<CapturingLogSink>();
    log.AddSink(lines);
    sdk.SetInitSucceeds(false);
    sdk.SetCompletion(RecordingSocialSdk::Completion::Held);
    Create();
    PauseAndResume();
    // Delivers the held failure. The result 1 proves that an init was waiting, so the pause before
    // it and the one after it cover both sides of the completion.
    EXPECT_EQ(sdk.CompletePendingInits(), 1);
    PauseAndResume();
    Frame();
    EXPECT_EQ(sdk.CountOf("ActivateApp"), 0);
    EXPECT_EQ(sdk.CountOf("Init"), 1) << "no second attempt";
    for (const CapturingLogSink::Line& line : lines->Lines()) {
        // rfind with start position 0 can match only at the very beginning, so this asks whether
        // the line starts with the prefix.
        EXPECT_EQ(line.message.rfind("SocialSdk: ", 0), 0u)
            << "only the SDK's own record: " << line.message;
    }
    log.RemoveSink(lines);
}

TEST_F(AnalyticsTest, LateCompletionAfterTheObjectIsGoneStillActivates) {
    sdk.SetCompletion(RecordingSocialSdk::Completion::Held);
    // The frame carries out the destruction, so the completion below arrives with no behaviour
    // left. What it runs must not depend on that object.
    world.Destroy(Create());
    Frame();
    sdk.CompletePendingInits();
    EXPECT_EQ(sdk.CountOf("ActivateApp"), 1);
    PauseAndResume();
    EXPECT_EQ(sdk.CountOf("ActivateApp"), 1) << "no behaviour left to hear the return";
}

TEST_F(AnalyticsTest, EachLoadOfTheSceneStartsTheSdkAgain) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tether-startup-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The unnamed stream closes here, so the scene file is complete before the first load.
    std::ofstream(dir / "Boot.json")
        << R"({"objects": [{"name": "Startup", "components": [{"type": "Analytics"}]}]})";
    ComponentRegistry registry;
    RegisterStartupComponents(registry);
    SceneLoader loader(registry);
    world.SetSceneLoader(loader.ByName(dir));

    world.LoadScene("Boot");
    Frame();
    world.LoadScene("Boot");
    Frame();
    // The scene file may go only now, after both loads have had their frame.
    std::filesystem::remove_all(dir);

    EXPECT_EQ(world.LastSceneLoadError(), "");
    EXPECT_EQ(sdk.CountOf("Init"), 2);
    EXPECT_EQ(sdk.CountOf("ActivateApp"), 2);
    PauseAndResume();
    // One return adds one activation, 2 + 1 = 3. Had the first scene's behaviour survived the
    // second load, there would be 4.
    EXPECT_EQ(sdk.CountOf("ActivateApp"), 3) << "only the second scene's behaviour is left";
}

}  // namespace
}  // namespace tether

/*
 * Runs the start-up component in a simulated world and checks what reaches the recording social
 * SDK, the analytics SDK and the captured log. Adding the component already runs its start-up
 * code, so whatever must be in place first, such as SDK outcomes, a scene loader, a subscriber or
 * an early report, is set before MakeStartUpObject is called. Later effects are driven by Frame(),
 * a scene load or a pause change.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "analytics/front/AnalyticsManager.h"
#include "analytics/front/ExternalAnalyticsProvider.h"
#include "analytics/front/Lumafex.h"
#include "analytics/front/LumafexBehaviour.h"
#include "analytics_front/FrontFixture.h"

namespace tether::test {
namespace {

class LumafexBehaviourTest : public FrontFixture {
  protected:
    // With the default null parent the object sits at the scene root, which start-up insists on;
    // passing a parent is how the misplaced case is made.
    LumafexBehaviour& MakeStartUpObject(Transform* parent = nullptr) {
        GameObject& object = world->CreateGameObject("Lumafex", parent);
        return object.AddComponent<LumafexBehaviour>();
    }
    std::vector<std::string> Errors() const { return captured->Messages(LogLevel::Error); }
};

TEST_F(LumafexBehaviourTest, StartsTheSocialSdkAndTheProvidersOnce) {
    // A posted completion arrives with a later frame, so the test can show that activation waits
    // for the completion and does not follow straight from Init.
    social->SetCompletion(RecordingSocialSdk::Completion::Posted);
    LumafexBehaviour& behaviour = MakeStartUpObject();

    ASSERT_EQ(social->InitCalls().size(), 1u);
    const auto& init = social->InitCalls()[0];
    EXPECT_EQ(init.settings.appId, "100000000000042");
    EXPECT_EQ(init.locale, "en_US");
    EXPECT_EQ(init.authResponse, "");
    EXPECT_TRUE(init.hasCompletion);
    EXPECT_TRUE(init.hasHideHandler);
    EXPECT_TRUE(social->Activations().empty());
    Frame();
    EXPECT_EQ(social->Activations(), std::vector<std::string>{"100000000000042"});

    EXPECT_EQ(LumafexBehaviour::Instance(), &behaviour);
    EXPECT_EQ(gameAnalytics->InitializeCalls(), 1);
    EXPECT_TRUE(Errors().empty());
    // The time varies from run to run, so only its shape is checked; regex_match must fit the
    // whole line, so extra text before or after it would fail.
    std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - Lumafex/Lumafex: Initializing Analytics)");
    bool found = false;
    for (const auto& message : captured->Messages(LogLevel::Info)) {
        found = found || std::regex_match(message, line);
    }
    EXPECT_TRUE(found);
    ASSERT_NE(Lumafex::Settings(), nullptr);
    EXPECT_EQ(Lumafex::getToken(), "dm0tk9and");
}

// The start-up object's logger set-up switches the engine log on: a host that starts with it off
// still gets the analytics lines from then on.
TEST_F(LumafexBehaviourTest, SettingUpTheLoggerSwitchesTheEngineLogOn) {
    log.SetEnabled(false);
    log.Info("dropped while the log is off");
    MakeStartUpObject();
    EXPECT_TRUE(log.Enabled());
    // A line logged while the log is off is lost, not kept and written once it is on.
    EXPECT_FALSE(captured->Contains("dropped while the log is off"));
    EXPECT_TRUE(captured->Contains("Lumafex/Lumafex: Initializing Analytics"));
}

TEST_F(LumafexBehaviourTest, SurvivesSceneLoadsAndASecondCopyDestroysItself) {
    world->SetSceneLoader([this](World& w, const std::string&) {
        w.CreateGameObject("Lumafex").AddComponent<LumafexBehaviour>();
        return std::string();
    });
    LumafexBehaviour& first = MakeStartUpObject();
    EXPECT_EQ(social->CountOf("Init"), 1);

    world->LoadScene("again");
    Frame();

    // The copy started the social SDK again (it was initialised: an activation), then went.
    EXPECT_EQ(social->CountOf("Init"), 1);
    EXPECT_EQ(social->CountOf("ActivateApp"), 2);
    Frame();
    std::vector<GameObject*> startUpObjects;
    for (GameObject* object : world->AllObjects()) {
        if (object->GetComponent<LumafexBehaviour>()) startUpObjects.push_back(object);
    }
    // A count of one is not enough, since a copy that replaced the original would give it too; the
    // next checks compare addresses with the first object.
    ASSERT_EQ(startUpObjects.size(), 1u);
    EXPECT_EQ(startUpObjects[0], &first.GetGameObject());
    EXPECT_EQ(LumafexBehaviour::Instance(), &first);
    EXPECT_EQ(gameAnalytics->InitializeCalls(), 1);
}

TEST_F(LumafexBehaviourTest, MisplacedOrUnconfiguredStartUpStopsAfterTheSocialSdk) {
    struct Case {
        const char* name;
        bool childObject;
        bool withSettings;
        const char* error;
    };
    const Case cases[] = {
        {"not at the root", true, true, "Lumafex prefab HAS to be at the ROOT level!"},
        {"no settings", false, false, "Can't find Lumafex lumafexSettings file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case ends the running set-up and begins another, because the resource folder is
        // chosen in Begin; an empty folder gives the case with no settings file.
        End();
        TempDir empty("tether-no-resources");
        Begin(c.withSettings ? SourceDir() / "resources" : empty.Path());
        // Dropping the lines logged so far lets the test compare Errors() with exactly one
        // message.
        captured->Clear();
        Transform* parent =
            c.childObject ? &world->CreateGameObject("Parent").GetTransform() : nullptr;
        MakeStartUpObject(parent);

        EXPECT_EQ(social->CountOf("Init"), 1);
        EXPECT_EQ(Errors(), std::vector<std::string>{c.error});
        EXPECT_EQ(LumafexBehaviour::Instance(), nullptr);
        EXPECT_EQ(gameAnalytics->InitializeCalls(), 0);
        EXPECT_FALSE(captured->Contains("Initializing Analytics"));
    }
}

TEST_F(LumafexBehaviourTest, SocialSdkHandlersLogAFailedStartAndPauseTheGame) {
    // No frame runs in this test before the log is read, so the failure has to be reported by the
    // time the object is made.
    social->SetInitSucceeds(false);
    MakeStartUpObject();
    EXPECT_TRUE(captured->Contains("Failed to initialize the social SDK"));
    EXPECT_EQ(social->CountOf("ActivateApp"), 0);

    // False sets the time scale to 0 and true brings it back to 1.
    social->ShowOwnScreen(false);
    EXPECT_EQ(world->GetTime().timeScale, 0.0f);
    social->ShowOwnScreen(true);
    EXPECT_EQ(world->GetTime().timeScale, 1.0f);
}

TEST_F(LumafexBehaviourTest, ReturningFromTheBackgroundRaisesResume) {
    int resumes = 0;
    AnalyticsManager::OnApplicationResumeEvent().Subscribe([&] { ++resumes; });
    MakeStartUpObject();
    world->SetApplicationPaused(true);
    // Going into the background raises nothing; only the way back does.
    EXPECT_EQ(resumes, 0);
    world->SetApplicationPaused(false);
    EXPECT_EQ(resumes, 1);
}

TEST_F(LumafexBehaviourTest, ReportsBeforeStartUpReachTheSdkOnceStarted) {
    // Nothing has started the SDK yet, so the report must be held; it is accepted during start-up
    // itself, as no frame runs before the check.
    Lumafex::OnGameStarted(std::string("before"));
    MakeStartUpObject();
    ASSERT_EQ(gameAnalytics->AcceptedReports().size(), 1u);
    EXPECT_EQ(gameAnalytics->AcceptedReports()[0].Describe(), "Progression Start before");
}

}  // namespace
}  // namespace tether::test

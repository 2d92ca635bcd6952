#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analytics/front/AnalyticsManager.h"
#include "analytics/front/ExternalAnalyticsProvider.h"
#include "analytics/front/Lumafex.h"
#include "analytics/front/LumafexSettings.h"
#include "analytics_front/FrontFixture.h"

namespace tether::test {
namespace {

class ExternalAnalyticsProviderTest : public FrontFixture {
  protected:
    // The cast is unchecked and relies on the external provider being first in the manager's list.
    ExternalAnalyticsProvider& Provider() {
        return static_cast<ExternalAnalyticsProvider&>(
            *AnalyticsManager::AnalyticsProviders().front());
    }
    void Initialize(bool consent) { AnalyticsManager::Initialize(*world, {}, consent); }
    // Leaves out reports the SDK dropped; those still count in gameAnalytics->Reports().
    std::vector<std::string> Accepted() const {
        std::vector<std::string> described;
        for (const auto& report : gameAnalytics->AcceptedReports()) {
            described.push_back(report.Describe());
        }
        return described;
    }
};

TEST_F(ExternalAnalyticsProviderTest, ReportsBeforeTheSdkIsReadyAreDeliveredInOrder) {
    Lumafex::OnGameStarted(std::string("level_1"));
    Lumafex::OnGameFinished(false, 12.9f, std::string("level_1"), std::nullopt);
    Lumafex::TrackCustomEvent("tutorial_done", std::nullopt, std::nullopt, std::nullopt);
    Lumafex::OnGameStarted(std::nullopt);
    EXPECT_TRUE(gameAnalytics->Reports().empty());
    // All four calls above wait in the provider, and the SDK has not seen any of them.
    EXPECT_EQ(Provider().WaitingReports(), 4u);

    Initialize(true);
    // Made after the start, so it goes straight to the SDK and must come fifth, behind the four
    // that waited.
    Lumafex::OnGameFinished(7.0f);

    // The score 12.9 arrives as 12, and the games without a level are reported as "game". The
    // failed game still carries its score.
    EXPECT_EQ(Accepted(), (std::vector<std::string>{
                              "Progression Start level_1",
                              "Progression Fail level_1 score 12",
                              "Design tutorial_done",
                              "Progression Start game",
                              "Progression Complete game score 7",
                          }));
    EXPECT_EQ(gameAnalytics->Reports().size(), 5u);  // none was dropped
    EXPECT_TRUE(
        captured->Contains("Lumafex/ExternalAnalytics: Queued progression event Start level_1"));
    EXPECT_TRUE(captured->Contains(
        "Lumafex/ExternalAnalytics: External analytics started, 4 report(s) waiting"));
    EXPECT_TRUE(captured->Contains(
        "Lumafex/ExternalAnalytics: Sent progression event Complete game (score 7)"));
}

TEST_F(ExternalAnalyticsProviderTest, WithoutConsentTheSdkStaysDisabledAndReportsAreDropped) {
    Lumafex::OnGameStarted(std::string("level_1"));
    Initialize(false);
    // Once consent is refused, new reports are dropped instead of queued, so the waiting count
    // below is 0 and not 2. Refusing a second time changes nothing.
    Lumafex::OnGameStarted(std::string("level_2"));
    Lumafex::TrackCustomEvent("x", std::nullopt, std::nullopt, std::nullopt);
    Initialize(false);

    EXPECT_EQ(gameAnalytics->InitializeCalls(), 0);
    EXPECT_TRUE(gameAnalytics->Reports().empty());
    EXPECT_TRUE(Provider().IsDisabled());
    EXPECT_EQ(Provider().WaitingReports(), 0u);
    EXPECT_TRUE(captured->Contains("External analytics disabled: no user consent"));
}

TEST_F(ExternalAnalyticsProviderTest, CustomEventsReachTheSdkOnlyWhenTheListNamesIt) {
    Initialize(true);
    Lumafex::TrackCustomEvent("default_list", std::nullopt, std::nullopt, std::nullopt);
    Lumafex::TrackCustomEvent("publisher_only", std::nullopt, std::nullopt,
                              AnalyticsProviderList{AnalyticsProvider::QuorvaneAnalytics});
    // The external provider is second in this list and still gets the event, so its place does not
    // matter.
    Lumafex::TrackCustomEvent("both", std::nullopt, std::string("custom"),
                              AnalyticsProviderList{AnalyticsProvider::QuorvaneAnalytics,
                                                    AnalyticsProvider::ExternalAnalytics});

    EXPECT_EQ(Accepted(), (std::vector<std::string>{"Design default_list", "Design both"}));
}

TEST_F(ExternalAnalyticsProviderTest, SdkObjectIsMadeOnceAndSurvivesSceneLoads) {
    world->SetSceneLoader([](World& w, const std::string&) {
        w.CreateGameObject("NextSceneObject");
        return std::string();
    });
    // An object with the SDK's name exists before the start. Finding the same address afterwards
    // shows that the provider took it over and did not add a second one.
    GameObject& existing = world->CreateGameObject(ExternalAnalyticsProvider::SDK_OBJECT_NAME);
    Initialize(true);
    EXPECT_EQ(world->Find(ExternalAnalyticsProvider::SDK_OBJECT_NAME), &existing);
    world->Destroy(existing);
    // The object is looked up again only after a frame has run, and by then the provider has not
    // made a new one.
    Frame();
    EXPECT_EQ(world->Find(ExternalAnalyticsProvider::SDK_OBJECT_NAME), nullptr);

    // A second start (a new run of the provider state) makes the object when it is missing.
    End();
    // Builds a new world, so the scene loader set on the old one is gone and has to be set again.
    Begin(SourceDir() / "resources");
    world->SetSceneLoader([](World&, const std::string&) { return std::string(); });
    Initialize(true);
    // Checked before the scene load, so that a failure tells "never made" apart from "lost in the
    // load".
    ASSERT_NE(world->Find(ExternalAnalyticsProvider::SDK_OBJECT_NAME), nullptr);
    world->LoadScene("next");
    Frame();
    EXPECT_NE(world->Find(ExternalAnalyticsProvider::SDK_OBJECT_NAME), nullptr);
}

TEST_F(ExternalAnalyticsProviderTest, ScoresBecomeWholeNumbersWithoutUndefinedConversions) {
    Initialize(true);
    struct Case {
        float score;
        int expected;
    };
    // The fraction is cut toward zero, so -3.7 becomes -3 where rounding down would give -4. NaN
    // becomes 0, and values outside the range of int stop at its limits. In C++ a plain cast of
    // those last three would be undefined.
    const Case cases[] = {
        {12.9f, 12},
        {-3.7f, -3},
        {0.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {1e20f, std::numeric_limits<int>::max()},
        {-1e20f, std::numeric_limits<int>::min()},
    };
    for (const Case& c : cases)
        Lumafex::OnGameFinished(true, c.score, std::string("l"), std::nullopt);
    const auto& reports = gameAnalytics->Reports();
    // The loop below pairs reports and cases by index, so the counts have to match first.
    ASSERT_EQ(reports.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // A score of 0 is still a score, and so is the 0 that stands for NaN.
        EXPECT_TRUE(reports[i].hasScore);
        EXPECT_EQ(reports[i].score, cases[i].expected) << "score " << cases[i].score;
    }
}

TEST_F(ExternalAnalyticsProviderTest, ReportsMadeWhileTheSdkStartsLateAreDroppedByTheSdk) {
    // The provider trusts the SDK's start: a start still under way loses reports, as the real
    // SDK does; the stand-in records them as dropped so that a run can show it.
    gameAnalytics->SetCompletion(RecordingGameAnalyticsSdk::Completion::Held);
    Lumafex::OnGameStarted(std::string("early"));
    // Hands over "early" while the start is held open, so the SDK drops it. "during" follows the
    // same way, because the provider stops queueing once it has called the start.
    Initialize(true);
    Lumafex::OnGameStarted(std::string("during"));
    gameAnalytics->CompletePendingStart();
    Lumafex::OnGameStarted(std::string("after"));

    EXPECT_EQ(Accepted(), (std::vector<std::string>{"Progression Start after"}));
    // All three reports reached the SDK and two were dropped there; the provider does not send
    // them again.
    EXPECT_EQ(gameAnalytics->Reports().size(), 3u);
}

}  // namespace
}  // namespace tether::test

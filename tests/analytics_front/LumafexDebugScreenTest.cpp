/*
 * Exercises the corner-press sequence that opens the debug screen, then the screen's tabs and
 * buttons. The first test maps pointer positions to corners directly; the fixture feeds positions
 * through a manual input source, and its Press plays a whole click over two frames so that the
 * trigger and the UI both see it. Positions are in pixels of a 1280 x 720 screen with y rising
 * from the bottom, so the button coordinates in the tests hold only for that size and the present
 * layout.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/front/AnalyticsManager.h"
#include "analytics/front/LumafexDebugScreen.h"
#include "analytics/front/LumafexDebugTrigger.h"
#include "analytics_front/FrontFixture.h"
#include "engine/ui/UiHost.h"
#include "engine/ui/UiRegistration.h"
#include "platform/Screen.h"
#include "platform/UiGraphics.h"

namespace tether::test {
namespace {

using Corner = LumafexDebugTrigger::Corner;

TEST(LumafexDebugTriggerCorners, CellsAreOneSliceOfEachSide) {
    // On both screens the shorter side is cut in six and the longer in eight: 1080 / 6 = 180 and
    // 1920 / 8 = 240, then 1280 / 8 = 160 and 720 / 6 = 120.
    const Screen portrait{1080, 1920};  // slices of 180 x 240
    const Screen landscape{1280, 720};  // slices of 160 x 120
    struct Case {
        Screen screen;
        float x, y;
        Corner expected;
    };
    // The cases sit on both sides of the cell edges. In portrait the top cells begin at 1920 - 240
    // = 1680, so y 1680 is in and 1679 out, and the right cells begin at 1080 - 180 = 900.
    // Counting starts at 0, so a left cell ends at x 179. A position off the screen, such as x -1,
    // belongs to no corner.
    const Case cases[] = {
        {portrait, 0, 1919, Corner::TopLeft},     {portrait, 179, 1680, Corner::TopLeft},
        {portrait, 180, 1919, Corner::None},      {portrait, 179, 1679, Corner::None},
        {portrait, 900, 1700, Corner::TopRight},  {portrait, 899, 1700, Corner::None},
        {portrait, 10, 239, Corner::BottomLeft},  {portrait, 10, 240, Corner::None},
        {portrait, 1079, 0, Corner::BottomRight}, {portrait, 540, 960, Corner::None},
        {landscape, 159, 600, Corner::TopLeft},   {landscape, 160, 600, Corner::None},
        {landscape, 1120, 719, Corner::TopRight}, {landscape, 0, 119, Corner::BottomLeft},
        {landscape, 0, 120, Corner::None},        {landscape, -1, 700, Corner::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LumafexDebugTrigger::CornerOf({c.x, c.y, 0}, c.screen), c.expected)
            << c.screen.width << "x" << c.screen.height << " at " << c.x << "," << c.y;
    }
}

class LumafexDebugScreenTest : public FrontFixture {
  protected:
    // The corner points lie well inside the 160 x 120 cells: y 700 is above 720 - 120 = 600, and x
    // 1260 is beyond 1280 - 160 = 1120. MIDDLE lies in no cell.
    static constexpr Vector3 TOP_LEFT{20, 700, 0};
    static constexpr Vector3 TOP_RIGHT{1260, 700, 0};
    static constexpr Vector3 BOTTOM_LEFT{20, 20, 0};
    static constexpr Vector3 MIDDLE{640, 360, 0};

    void SetUp() override {
        RegisterUiEngineComponents(registry);
        FrontFixture::SetUp();
        ui = std::make_unique<UiHost>(*world);
        world->GetServices().Add<Screen>(screen);
        world->SetInputSource(&input);
        // The trigger is made last, when the screen service and the input source are already in
        // place.
        trigger = &world->CreateGameObject("Lumafex").AddComponent<LumafexDebugTrigger>();
    }
    void TearDown() override {
        // The host was built on the world, so it goes before the base class takes the world down.
        ui.reset();
        FrontFixture::TearDown();
    }

    // One frame runs with the button held and one with it released. secondsAfter is the length of
    // the second frame, so it also serves as the pause before the next press.
    void Press(Vector3 at, double secondsAfter = 0.1) {
        input.state.pointerPosition = at;
        input.state.pointerHeld[0] = true;
        Frame();
        input.state.pointerHeld[0] = false;
        Frame(secondsAfter);
    }
    // Follows the trigger's own SEQUENCE, so a new order of the same corners needs no change here.
    // Whatever is not a top corner is pressed at the bottom left, so a sequence with BottomRight
    // in it would need a point of its own.
    void PressSequence() {
        for (Corner corner : LumafexDebugTrigger::SEQUENCE) {
            Press(corner == Corner::TopLeft    ? TOP_LEFT
                  : corner == Corner::TopRight ? TOP_RIGHT
                                               : BOTTOM_LEFT);
        }
    }
    LumafexDebugScreen* OpenScreen() {
        auto screens = world->FindObjectsOfType<LumafexDebugScreen>();
        return screens.empty() ? nullptr : screens.front();
    }
    // Inactive objects included, unlike World::Find.
    GameObject* ObjectAt(const std::string& path) {
        for (GameObject* object : world->AllObjects()) {
            if (object->Path() == path) return object;
        }
        return nullptr;
    }
    // Reads the object's own flag and not its parents' state. A missing object also gives false,
    // so a test that expects false should check separately that the object exists.
    bool IsActive(const std::string& path) {
        GameObject* object = ObjectAt(path);
        return object && object->ActiveSelf();
    }
    // A missing object and an object without a Text both give "?", so a wrong path shows up as a
    // failed comparison and not as a crash.
    std::string TextOf(const std::string& path) {
        GameObject* object = ObjectAt(path);
        return object && object->GetComponent<Text>() ? object->GetComponent<Text>()->text : "?";
    }

    Screen screen{1280, 720};
    ManualInputSource input;
    std::unique_ptr<UiHost> ui;
    LumafexDebugTrigger* trigger = nullptr;
};

TEST_F(LumafexDebugScreenTest, TheCornerSequenceOpensOneScreen) {
    PressSequence();
    ASSERT_NE(OpenScreen(), nullptr);
    // Completing the sequence puts the progress back to 0, so the second round below is a full
    // sequence that must not add a second screen.
    EXPECT_EQ(trigger->Progress(), 0);

    PressSequence();
    EXPECT_EQ(world->FindObjectsOfType<LumafexDebugScreen>().size(), 1u);
}

TEST_F(LumafexDebugScreenTest, AWrongPressOrALongPauseStartsTheSequenceOver) {
    // These are the first four steps of the sequence: top left twice, then top right twice.
    for (int i = 0; i < 4; ++i) Press(i < 2 ? TOP_LEFT : TOP_RIGHT);
    EXPECT_EQ(trigger->Progress(), 4);
    Press(MIDDLE);
    EXPECT_EQ(trigger->Progress(), 0);

    Press(TOP_LEFT, 2.3);  // within the countdown: still counts
    // The two pauses add up to 4.6 s, far more than the 2.6 s that end the sequence below, yet
    // progress stands at 2: each valid press starts the countdown again.
    Press(TOP_LEFT, 2.3);
    EXPECT_EQ(trigger->Progress(), 2);
    Frame(0.3);  // 2.6 s after the last valid press
    EXPECT_EQ(trigger->Progress(), 0);

    // The sequence still opens the screen after all that.
    PressSequence();
    EXPECT_NE(OpenScreen(), nullptr);
}

TEST_F(LumafexDebugScreenTest, InformationTabShowsVersionsAndTheAdvertisingId) {
    PressSequence();
    Frame();
    ASSERT_NE(OpenScreen(), nullptr);
    std::string versions = TextOf("LumafexDebugScreen/InformationTab/VersionsText");
    EXPECT_NE(versions.find("Lumafex 5.0.3"), std::string::npos) << versions;
    EXPECT_NE(versions.find(RecordingGameAnalyticsSdk::VERSION), std::string::npos) << versions;
    EXPECT_EQ(TextOf("LumafexDebugScreen/InformationTab/AdvertisingIdText"),
              "Advertising id: 38400000-8cf0-11bd-b23e-10b96e40000d\nAd tracking: enabled");
    EXPECT_TRUE(IsActive("LumafexDebugScreen/InformationTab"));
    EXPECT_FALSE(IsActive("LumafexDebugScreen/EventsTab"));
    // The tab exists but is switched off, so the false result above does not come from a wrong
    // path.
    EXPECT_NE(ObjectAt("LumafexDebugScreen/EventsTab"), nullptr);
}

TEST_F(LumafexDebugScreenTest, EventButtonsSendTheDebugReportsAndConfirm) {
    std::vector<std::string> reports;
    AnalyticsManager::OnGameStartedEvent().Subscribe(
        [&](const std::string& level, const EventProperties&) {
            reports.push_back("start " + level);
        });
    AnalyticsManager::OnGameFinishedEvent().Subscribe(
        [&](bool completed, float score, const std::string& level, const EventProperties&) {
            reports.push_back("finish " + std::to_string(completed) + " " +
                              std::to_string(static_cast<int>(score)) + " " + level);
        });
    AnalyticsManager::OnTrackCustomEvent().Subscribe(
        [&](const std::string& name, const EventProperties& properties,
            const std::optional<std::string>& type, const AnalyticsProviderList& providers) {
            // The two digits tell whether properties and a type were given, and the last number is
            // the length of the provider list: "00 2" means neither was given and two providers
            // were named.
            reports.push_back("custom " + name + " " + std::to_string(properties.has_value()) +
                              std::to_string(type.has_value()) + " " +
                              std::to_string(providers.size()));
        });
    PressSequence();
    ASSERT_NE(OpenScreen(), nullptr);

    Press({840, 640, 0});  // events tab
    ASSERT_TRUE(IsActive("LumafexDebugScreen/EventsTab"));
    const std::string confirmation = "LumafexDebugScreen/EventsTab/ConfirmationText";
    // The three event buttons lie 100 pixels apart in one column, and each click replaces the text
    // left by the one before.
    Press({640, 440, 0});
    EXPECT_EQ(TextOf(confirmation), "Start event sent successfully.");
    Press({640, 340, 0});
    EXPECT_EQ(TextOf(confirmation), "Finish event sent successfully.");
    Press({640, 240, 0});
    EXPECT_EQ(TextOf(confirmation), "Custom event sent successfully.");

    // The whole list is compared, so a click that fired twice or a tab press that sent a report
    // would fail here.
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "start (!)_START_EVENT_DEBUG_(!)",
                           "finish 1 0 (!)_FINISH_EVENT_DEBUG_(!)",
                           "custom (!)_CUSTOM_EVENT_DEBUG_(!) 00 2",
                       }));

    Press({1000, 640, 0});  // close
    EXPECT_EQ(OpenScreen(), nullptr);
}

}  // namespace
}  // namespace tether::test

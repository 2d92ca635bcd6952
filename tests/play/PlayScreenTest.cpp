// What `tether play` draws over the world: the heads-up display's counts, the playfield beside
// the sidebar, and every text of the demo's interface and diagnostics screen inside its box at
// the window sizes the README names.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "GameHud.h"
#include "Host.h"
#include "PlayScreen.h"
#include "analytics/front/LumafexDebugScreen.h"
#include "engine/Clocks.h"
#include "engine/render/ImageCanvas.h"
#include "engine/render/UiOverlay.h"
#include "platform/Resources.h"
#include "platform/Screen.h"
#include "platform/Ui.h"
#include "platform/UiEvents.h"
#include "platform/UiGraphics.h"

namespace tether {
namespace {

class StateWord : public Behaviour {
  public:
    std::string word = "free";
    std::string TraceState() const override { return word; }
};

struct HudFixture : ::testing::Test {
    ManualClock clock;
    Log log;
    World world{clock, log};
    GameObject& body = world.CreateGameObject("Player");
    StateWord& state = body.AddComponent<StateWord>();
    GameHud hud;

    HudFixture() {
        body.SetTag("Player");
        world.SetActiveSceneName("demo");
    }
    void Frame(float x, const std::string& word = "free") {
        body.GetTransform().SetPosition({x, 1, 0});
        state.word = word;
        world.Frame(0.25);
        hud.Observe(world);
    }
};

TEST_F(HudFixture, CountsTheGameTheFlowReportsUntilItFinishes) {
    hud.GameStarted("level_1");
    Frame(2);
    Frame(3, "hooked");
    Frame(9, "hooked");
    Frame(6, "free");
    Frame(7, "hooked");
    EXPECT_EQ(hud.Current().level, "level_1");
    EXPECT_EQ(hud.Current().number, 1);
    EXPECT_EQ(hud.Current().hooks, 2);
    EXPECT_FLOAT_EQ(hud.Current().furthestX, 9.0f);  // as the run summary measures it
    EXPECT_DOUBLE_EQ(hud.Current().seconds, 1.0);

    hud.GameFinished(true, 100.0f);
    Frame(20, "hooked");
    EXPECT_TRUE(hud.Current().finished);
    EXPECT_FLOAT_EQ(hud.Current().score, 100.0f);
    // A finished game stands still until the next begins.
    EXPECT_EQ(hud.Current().hooks, 2);
    EXPECT_DOUBLE_EQ(hud.Current().seconds, 1.0);

    hud.GameStarted("level_1");
    Frame(0);
    EXPECT_EQ(hud.Current().number, 2);
    EXPECT_EQ(hud.Current().hooks, 0);
    EXPECT_FALSE(hud.Current().finished);
}

TEST_F(HudFixture, ASceneWithoutAGameFlowIsAGameOfItsOwn) {
    Frame(1);
    EXPECT_EQ(hud.Current().level, "demo");
    EXPECT_EQ(hud.Current().number, 1);
    // The flow's report, when it comes late, is the same game.
    hud.GameStarted("level_1");
    Frame(1);
    EXPECT_EQ(hud.Current().level, "level_1");
    EXPECT_EQ(hud.Current().number, 1);
    world.SetActiveSceneName("Testscene2");
    Frame(1);
    EXPECT_EQ(hud.Current().level, "Testscene2");
    EXPECT_EQ(hud.Current().number, 2);
}

TEST_F(HudFixture, ThePanelShrinksToFitANarrowPlayfield) {
    hud.GameStarted("a_rather_long_level_name");
    Frame(1);
    hud.GameFinished(false, 0.0f);
    Frame(1);
    for (float width : {1008.0f, 640.0f, 420.0f}) {
        ImageCanvas canvas(1100, 300);
        const std::uint32_t empty = 0x00000000u;
        Rect2 area{0, 0, width, 300};
        GameHud::Layout layout = hud.LayOut(area);
        hud.Draw(canvas, layout, area, {0, layout.height, width, 200});
        int right = 0;
        for (int y = 0; y < canvas.Height(); ++y) {
            for (int x = 0; x < canvas.Width(); ++x) {
                if (canvas.PixelAt(x, y) != empty) right = std::max(right, x);
            }
        }
        EXPECT_GT(right, 0) << width;
        EXPECT_LT(right, width) << width;
    }
}

std::filesystem::path SourceDir() {
    const char* dir = std::getenv("TETHER_SOURCE_DIR");
    return dir ? dir : ".";
}

struct DemoScreenFixture : ::testing::Test {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tether-play-screen-" + std::to_string(getpid()));
    std::unique_ptr<Host> host;

    void Start(Screen& screen, const std::string& scene = "demo") {
        HostOptions options;
        options.scenePath = (SourceDir() / "scenes" / (scene + ".json")).string();
        options.dataDir = dir / "data";
        options.logPath = (dir / "log.txt").string();
        options.gatewayUrl = "off";
        std::filesystem::create_directories(dir);
        host.reset();
        host = std::make_unique<Host>(options);
        ASSERT_EQ(host->Start(), "");
        host->GetWorld().GetServices().Add<Screen>(screen);
        host->GetWorld().Frame(1.0 / 60);
    }
    // The diagnostics screen made from its template, as the corner presses make it.
    LumafexDebugScreen* OpenDebugScreen() {
        World& world = host->GetWorld();
        std::string error;
        auto made = world.GetServices().Find<IResources>()->Instantiate(
            world, "Lumafex/DebugScreen", nullptr, error);
        EXPECT_FALSE(made.empty()) << error;
        return made.empty() ? nullptr : made[0]->GetComponent<LumafexDebugScreen>();
    }
    ~DemoScreenFixture() override {
        host.reset();
        std::filesystem::remove_all(dir);
    }
};

TEST_F(DemoScreenFixture, TheWorldIsDrawnBesideTheSidebar) {
    Screen screen{1024, 640};
    Start(screen);
    World& world = host->GetWorld();
    // The demo's canvas is 1280 x 720 with a sidebar 272 wide at its right, shown at 0.8.
    Rect2 playfield = PlayScreen::Playfield(world, 1024, 640, true);
    EXPECT_FLOAT_EQ(playfield.width, 806);
    EXPECT_FLOAT_EQ(playfield.height, 640);
    EXPECT_FLOAT_EQ(PlayScreen::Playfield(world, 1024, 640, false).width, 1024);

    // Upright, the sidebar is a band across the bottom, at most 45% of the height, and the
    // world is drawn above it across the whole width.
    Rect2 upright = PlayScreen::Playfield(world, 480, 800, true);
    EXPECT_FLOAT_EQ(upright.x, 0);
    EXPECT_FLOAT_EQ(upright.y, 0);
    EXPECT_FLOAT_EQ(upright.width, 480);
    EXPECT_GE(upright.height, 800 * 0.55f);
    EXPECT_LT(upright.height, 800);
    auto band = UiOverlay::ScreenRect(
        *world.Find(PlayScreen::SIDEBAR)->GetComponent<RectTransform>(), 480, 800);
    ASSERT_TRUE(band);
    EXPECT_FLOAT_EQ(band->y, upright.height);
    EXPECT_FLOAT_EQ(band->y + band->height, 800);
}

// Every rectangle with a look lies inside the window and inside the rectangle with a look that
// holds it, and every text sets in whole words inside its rectangle at a size that reads; gives
// the number of texts seen.
int ExpectEveryTextFits(const World& world, float w, float h) {
    int texts = 0;
    for (GameObject* object : world.AllObjects()) {
        const auto* rect = object->GetComponent<RectTransform>();
        if (!rect || !object->GetComponent<Graphic>()) continue;
        auto box = UiOverlay::ScreenRect(*rect, w, h);
        if (!box) {
            ADD_FAILURE() << object->Path() << ": no place on the screen";
            continue;
        }
        EXPECT_GE(box->x, -0.5f) << object->Path();
        EXPECT_GE(box->y, -0.5f) << object->Path();
        EXPECT_LE(box->x + box->width, w + 0.5f) << object->Path();
        EXPECT_LE(box->y + box->height, h + 0.5f) << object->Path();
        if (const RectTransform* parent = rect->ParentRect();
            parent && parent->GetGameObject().GetComponent<Image>()) {
            auto outer = UiOverlay::ScreenRect(*parent, w, h);
            EXPECT_GE(box->x, outer->x - 0.5f) << object->Path();
            EXPECT_GE(box->y, outer->y - 0.5f) << object->Path();
            EXPECT_LE(box->x + box->width, outer->x + outer->width + 0.5f) << object->Path();
            EXPECT_LE(box->y + box->height, outer->y + outer->height + 0.5f) << object->Path();
        }
        const auto* text = object->GetComponent<Text>();
        if (!text || text->text.empty()) continue;
        ++texts;
        float scale = *UiOverlay::PixelsPerUnit(*rect, w, h);
        UiLabelLayout layout =
            UiOverlay::LayOutLabel(text->text, text->fontSize, scale, box->width, box->height);
        EXPECT_TRUE(layout.fits) << object->Path() << ": \"" << text->text << "\"";
        EXPECT_GE(layout.size, 11.0f) << object->Path() << ": \"" << text->text << "\"";
    }
    return texts;
}

// A phone held upright too, where the interface is laid out for the window's shape.
const std::pair<int, int> WINDOW_SIZES[] = {{1280, 720}, {1024, 640}, {480, 800}};

// The demo's canvas and the diagnostics screen with both tabs filled (the longest
// confirmation, an advertising id), and each test scene.
TEST_F(DemoScreenFixture, EveryTextFitsItsBoxAtEveryWindowSize) {
    for (auto [width, height] : WINDOW_SIZES) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        Screen screen{width, height};
        Start(screen);
        World& world = host->GetWorld();
        LumafexDebugScreen* debug = OpenDebugScreen();
        ASSERT_NE(debug, nullptr);
        debug->confirmationText->text = LumafexDebugScreen::CUSTOM_EVENT_SENT;
        debug->advertisingIdText->text =
            "Advertising id: 9fd685ca-cdea-40da-a81f-546b5e3c3c45\nAd tracking: limited";
        auto w = static_cast<float>(width), h = static_cast<float>(height);
        EXPECT_GT(ExpectEveryTextFits(world, w, h), 20);
        for (int scene = 1; scene <= 6; ++scene) {
            SCOPED_TRACE("Testscene" + std::to_string(scene));
            Start(screen, "Testscene" + std::to_string(scene));
            EXPECT_GT(ExpectEveryTextFits(host->GetWorld(), w, h), 0);
        }
    }
}

// A screen set smaller to fit an upright window is pressed where it is drawn: each button's
// middle, as drawn, finds that button.
TEST_F(DemoScreenFixture, TheDiagnosticsScreenIsPressedWhereItIsDrawnAtEveryWindowSize) {
    for (auto [width, height] : WINDOW_SIZES) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        Screen screen{width, height};
        Start(screen);
        World& world = host->GetWorld();
        LumafexDebugScreen* debug = OpenDebugScreen();
        ASSERT_NE(debug, nullptr);
        debug->ShowEvents();
        int buttons = 0;
        for (GameObject* object : world.AllObjects()) {
            auto* button = object->GetComponent<Button>();
            if (!button || !object->ActiveInHierarchy() ||
                object->Path().rfind("LumafexDebugScreen/", 0) != 0)
                continue;
            auto box = UiOverlay::ScreenRect(*object->GetComponent<RectTransform>(),
                                             static_cast<float>(width), static_cast<float>(height));
            ASSERT_TRUE(box);
            // The pointer counts from the bottom left, the picture from the top left.
            Vector3 middle{box->x + box->width * 0.5f,
                           static_cast<float>(height) - (box->y + box->height * 0.5f), 0};
            EXPECT_EQ(debug->ButtonAt(middle), button) << object->Path();
            ++buttons;
        }
        EXPECT_EQ(buttons, 6);
    }
}

}  // namespace
}  // namespace tether

// The demo's user-interface file, loaded as the game loads it.

#include <string>

#include "UiFixture.h"
#include "engine/SceneLoader.h"
#include "engine/sdk/RecordingSocialSdk.h"
#include "engine/ui/UiRegistration.h"
#include "platform/Physics2D.h"
#include "platform/Render.h"
#include "platform/UiEvents.h"
#include "platform/UiGraphics.h"
#include "startup/Registration.h"
#include "ui/Registration.h"
#include "ui/UIBlur.h"

namespace tether {
namespace {

// Loads the scene once for each test, runs one frame and keeps the event system that is then
// current. The loader holds on to the registry, so the registry is declared first.
struct DemoUiSceneTest : UiFixture {
    ComponentRegistry registry;
    SceneLoader loader{registry};
    RecordingSocialSdk sdk;
    EventSystem* system = nullptr;

    DemoUiSceneTest() {
        // The component types have to be registered before LoadFile, which creates the scene's
        // objects through this registry.
        RegisterEngineComponents(registry);
        RegisterUiEngineComponents(registry);
        RegisterUiComponents(registry);
        RegisterStartupComponents(registry);
        world.SetRegistry(&registry);
        // The SDK and the scene loader are in place before the scene is loaded, so components that
        // start with it can already reach them.
        world.GetServices().Add<ISocialSdk>(sdk);
        world.SetSceneLoader(loader.ByName("scenes"));
        SceneLoadResult result = loader.LoadFile(world, "scenes/demo/ui.json");
        EXPECT_EQ(result.error, "");
        Frame();
        system = EventSystem::Current(world);
    }
    // The second frame, with no key held, lets the next call count as a new press. A key that
    // stayed down would move the selection only once.
    void Tab() {
        input.state.keysHeld = {KeyCode::Tab};
        Frame();
        input.state.keysHeld = {};
        Frame();
    }
    GameObject& Get(const std::string& path) {
        GameObject* object = world.Find(path);
        EXPECT_NE(object, nullptr) << path;
        return *object;
    }
};

TEST_F(DemoUiSceneTest, TabWalksTheTestSceneButtonsDownToTheNameField) {
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->CurrentSelectedGameObject(), &Get("Canvas/MainMenu/Testscene1"));
    // Six moves down from the first button reach the name field, so the menu has seven stops. The
    // field has nothing below it, so the seventh Tab returns to the first button.
    for (int i = 0; i < 6; ++i) Tab();
    EXPECT_EQ(system->CurrentSelectedGameObject(), &Get("Canvas/MainMenu/PlayerName"));
    EXPECT_TRUE(Get("Canvas/MainMenu/PlayerName").GetComponent<InputField>()->IsFocused());
    Tab();
    EXPECT_EQ(system->CurrentSelectedGameObject(), &Get("Canvas/MainMenu/Testscene1"));
}

TEST_F(DemoUiSceneTest, RadialMenuBlurredPanelAndCameraAreSetUp) {
    // Both items lie 80 from the menu's centre, Hook straight up and Map to the right.
    ExpectNear(Get("Canvas/RadialMenu/Hook").GetTransform().LocalPosition(), {0, 80, 0});
    ExpectNear(Get("Canvas/RadialMenu/Map").GetTransform().LocalPosition(), {80, 0, 0});
    EXPECT_EQ(Get("Canvas/RadialMenu/Jump").GetComponent<BoxCollider2D>()->size, Vector2(106, 50));
    // The menu's own collider covers every item (80 + 48 across, 80 + 20 up and down) and its
    // label.
    EXPECT_EQ(Get("Canvas/RadialMenu").GetComponent<BoxCollider2D>()->size, Vector2(256, 200));

    // The blurred panel shows only while the game is paused, with a fresh material each time.
    GameObject& panel = world.Find("Canvas")->GetTransform().Find("PausePanel")->GetGameObject();
    // The panel starts switched off. Pausing turns it on at once, with no frame needed, and
    // resuming turns it off again.
    EXPECT_FALSE(panel.ActiveSelf());
    world.SetApplicationPaused(true);
    ASSERT_TRUE(panel.ActiveInHierarchy());
    auto* blur = panel.GetComponent<UIBlur>();
    // Holding a shared pointer keeps the first material alive, so a second one cannot be given the
    // same address and make the later inequality check misleading.
    std::shared_ptr<Material> firstMaterial = blur->myMaterial;
    Frame();
    // The image has to draw with the very material that the blur component owns, not with a copy,
    // or later changes to the blur values would not show.
    EXPECT_EQ(panel.GetComponent<Image>()->MaterialForRendering(), blur->myMaterial);
    EXPECT_EQ(blur->myMaterial->GetFloat("_blurSizeXY"), 4.0f);
    world.SetApplicationPaused(false);
    EXPECT_FALSE(panel.ActiveSelf());
    world.SetApplicationPaused(true);
    EXPECT_NE(blur->myMaterial, firstMaterial);

    EXPECT_EQ(Get("UiCamera").GetComponent<Camera>()->depthTextureMode,
              DEPTH_TEXTURE_DEPTH | DEPTH_TEXTURE_DEPTH_NORMALS);
    EXPECT_EQ(sdk.CountOf("Init"), 1);
}

TEST_F(DemoUiSceneTest, AStageButtonLoadsItsTestScene) {
    auto* button = Get("Canvas/MainMenu/Testscene4").GetComponent<Button>();
    PointerEventData click(system);
    // The click asks for the scene and the next frame completes the load. That load replaces the
    // demo scene, so its Canvas is gone and pointers into it, such as button, must not be used
    // afterwards.
    button->OnPointerClick(click);
    Frame();
    EXPECT_EQ(world.LastSceneLoadError(), "");
    EXPECT_EQ(world.ActiveSceneName(), "Testscene4");
    EXPECT_EQ(world.Find("Canvas"), nullptr);

    // Each test scene's button leads on to the next.
    auto* next = Get("Testscene4/Next").GetComponent<Button>();
    // The pointer is fetched from the newly loaded scene, and pressing it goes through the same
    // load at the next frame.
    next->Press();
    Frame();
    EXPECT_EQ(world.ActiveSceneName(), "Testscene5");
}

}  // namespace
}  // namespace tether

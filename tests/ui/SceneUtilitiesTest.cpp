/*
 * Runs small scene behaviours through whole frames of a test world and checks what they leave
 * behind: the active scene, the angle a camera still has to turn, a camera's depth flags and the
 * state of the cursor. The tests set up objects first, then advance time with Frame, since scene
 * loads and per-frame work show their result after it. The camera tests share a fixture that
 * places a camera at the origin and its target to one side.
 */
#include <string>

#include "UiFixture.h"
#include "engine/SceneLoader.h"
#include "engine/ui/UiRegistration.h"
#include "platform/Render.h"
#include "ui/ButtonScript.h"
#include "ui/CursorLockHide.h"
#include "ui/FixMobileDepth.h"
#include "ui/Registration.h"
#include "ui/TrainCamera.h"

namespace tether {
namespace {

using SceneUtilitiesTest = UiFixture;

TEST_F(SceneUtilitiesTest, EachStageOperationReplacesTheScenesByItsTestScene) {
    ComponentRegistry registry;
    RegisterEngineComponents(registry);
    RegisterUiEngineComponents(registry);
    RegisterUiComponents(registry);
    SceneLoader loader(registry);
    world.SetRegistry(&registry);
    world.SetSceneLoader(loader.ByName("scenes"));

    // Kept in stage order, because stages[stage - 1] is paired with the name built from the same
    // number: pass 3 calls LoadStage3 and expects "Testscene3".
    void (ButtonScript::*stages[])() = {&ButtonScript::LoadStage1, &ButtonScript::LoadStage2,
                                        &ButtonScript::LoadStage3, &ButtonScript::LoadStage4,
                                        &ButtonScript::LoadStage5, &ButtonScript::LoadStage6};
    for (int stage = 1; stage <= 6; ++stage) {
        std::string scene = "Testscene" + std::to_string(stage);
        GameObject& menu = world.CreateGameObject("Menu");
        (menu.AddComponent<ButtonScript>().*stages[stage - 1])();
        // The request must be read before Frame, which carries it out.
        EXPECT_EQ(world.PendingSceneLoad(), scene);
        Frame();

        EXPECT_EQ(world.LastSceneLoadError(), "");
        EXPECT_EQ(world.ActiveSceneName(), scene);
        // The load also removes the object that asked for it, so menu refers to nothing after
        // Frame and the next pass creates another.
        EXPECT_EQ(world.Find("Menu"), nullptr);
        for (int other = 1; other <= 6; ++other) {
            bool present = world.Find("Testscene" + std::to_string(other)) != nullptr;
            EXPECT_EQ(present, other == stage) << scene << " holding Testscene" << other;
        }
    }
}

struct TrainCameraTest : UiFixture {
    // Members are built in the order they are declared, so camera must stay below cameraObject.
    GameObject& cameraObject = world.CreateGameObject("Camera");
    GameObject& target = world.CreateGameObject("Train");
    TrainCamera& camera = cameraObject.AddComponent<TrainCamera>();

    TrainCameraTest() {
        camera.target = &target.GetTransform();
        target.GetTransform().SetPosition({10, 0, 0});
    }
    // Degrees between the camera's view direction and the line from it to aim; 0 means it looks
    // straight at aim.
    float AngleToAim(Vector3 aim) {
        Transform& t = cameraObject.GetTransform();
        return Vector3::Angle(t.Forward(), aim - t.Position());
    }
};

TEST_F(TrainCameraTest, ClosesTheFrameShareOfTheTurnAndSnapsWhenItReachesOne) {
    Frame();
    // 90 degrees to go, one sixtieth closed.
    EXPECT_NEAR(AngleToAim({10, 0, 0}), 90.0f * 59.0f / 60.0f, 0.05f);

    camera.speed = 60;  // factor 1 at 60 frames per second
    Frame();
    EXPECT_NEAR(AngleToAim({10, 0, 0}), 0.0f, 0.05f);
    EXPECT_EQ(cameraObject.GetTransform().Position(), Vector3::Zero());
}

TEST_F(TrainCameraTest, OffsetIsInTheTargetsOwnAxes) {
    // Turned a quarter about y: right is -z, forward is +x.
    target.GetTransform().SetPosition({0, 0, 10});
    // The offset {2, 3, 4} becomes 2 along -z, 3 up and 4 along +x, so from {0, 0, 10} the aim is
    // {4, 3, 8}.
    target.GetTransform().SetRotation(Quaternion::Euler(0, 90, 0));
    camera.offset = {2, 3, 4};
    camera.speed = 1000;
    Frame();
    EXPECT_NEAR(AngleToAim({4, 3, 8}), 0.0f, 0.05f);
}

TEST_F(SceneUtilitiesTest, DepthFlagIsAddedAndOtherFlagsKept) {
    struct Case {
        unsigned before;
        unsigned after;
    };
    for (Case c :
         {Case{DEPTH_TEXTURE_NONE, DEPTH_TEXTURE_DEPTH},
          Case{DEPTH_TEXTURE_DEPTH_NORMALS, DEPTH_TEXTURE_DEPTH | DEPTH_TEXTURE_DEPTH_NORMALS},
          Case{DEPTH_TEXTURE_DEPTH | DEPTH_TEXTURE_MOTION_VECTORS,
               DEPTH_TEXTURE_DEPTH | DEPTH_TEXTURE_MOTION_VECTORS}}) {
        GameObject& object = world.CreateGameObject("Camera");
        auto& camera = object.AddComponent<Camera>();
        camera.depthTextureMode = c.before;
        // No Frame follows: the flag has to be there as soon as the component is added.
        object.AddComponent<FixMobileDepth>();
        EXPECT_EQ(camera.depthTextureMode, c.after) << "from " << c.before;
    }
    // Passes if adding the behaviour without a Camera does no harm; there is nothing to compare.
    world.CreateGameObject("NoCamera").AddComponent<FixMobileDepth>();
}

TEST_F(SceneUtilitiesTest, CursorIsHiddenAtStartUpAndLockedAgainEveryFrame) {
    Cursor& cursor = world.GetApplication().cursor;
    world.CreateGameObject("Cursor").AddComponent<CursorLockHide>();
    EXPECT_TRUE(cursor.visible);
    Frame();
    EXPECT_FALSE(cursor.visible);
    EXPECT_EQ(cursor.lockState, CursorLockMode::Locked);

    cursor.lockState = CursorLockMode::None;
    cursor.visible = true;
    Frame();
    EXPECT_EQ(cursor.lockState, CursorLockMode::Locked);
    EXPECT_TRUE(cursor.visible) << "hidden once, at start-up";
}

}  // namespace
}  // namespace tether

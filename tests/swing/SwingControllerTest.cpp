#include <cmath>

#include "SwingFixture.h"
#include "swing/CameraFollow2D.h"

namespace tether {
namespace {

using SwingControllerTest = SwingFixture;

TEST_F(SwingControllerTest, ClosestPointPrefersTheEarlierOnTiesAndIsNoneForNoPoints) {
    SwingController& swing = Player({0, 0, 0}, 10, false);
    GameObject& right = TetherPoint({3, 4, 0});
    GameObject& left = TetherPoint({-3, 4, 0});  // same squared distance, 25
    GameObject& far = TetherPoint({0, 6, 0});
    Frames(1);
    struct Case {
        std::vector<GameObject*> points;
        GameObject* expected;
    } cases[] = {
        {{&right, &left, &far}, &right},
        {{&left, &right, &far}, &left},
        {{&far, &left}, &left},
        {{&far}, &far},
        {{}, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SwingControllerAccess::FindClosestTetherPoint(swing, c.points), c.expected);
    }
}

TEST_F(SwingControllerTest, WithNoPointsTheFallingStepKeepsTheLastPoint) {
    SwingController& swing = Player({0, 0, 0}, 10, false);
    GameObject& point = TetherPoint({2, 5, 0});
    Frames(1);
    ASSERT_EQ(swing.tetherTransform, &point.GetTransform());
    swing.gos.clear();
    Frames(3);
    EXPECT_EQ(swing.tetherTransform, &point.GetTransform());
    ExpectNear(Position("Indicator"), {2, 5.5f, 0});
}

// The scan reads positions kept since start-up: points moved later, directly or with a parent,
// must still be seen where they are now, as a scan point by point sees them.
TEST_F(SwingControllerTest, NearestPointFollowsPointsMovedAfterStartUp) {
    Player({0, 0, 0}, 10, false);
    GameObject& near = TetherPoint({0, 4, 0});
    GameObject& far = TetherPoint({6, 4, 0});
    GameObject& platform = Object("Platform", {20, 0, 0});
    GameObject& carried = world.CreateGameObject("Carried", &platform.GetTransform());
    carried.SetTag("Tether Points");
    carried.GetTransform().SetLocalPosition({0, 1, 0});
    Frames(1);
    auto scannedOneByOne = [&] {
        return SwingControllerAccess::FindClosestTetherPoint(*controller, {&near, &far, &carried});
    };
    ASSERT_EQ(controller->tetherTransform, &near.GetTransform());

    far.GetTransform().SetPosition({1, 2, 0});
    Frames(1);
    EXPECT_EQ(controller->tetherTransform, &far.GetTransform());
    EXPECT_EQ(scannedOneByOne(), &far);

    platform.GetTransform().SetPosition({0, 0, 0});
    Frames(1);
    EXPECT_EQ(controller->tetherTransform, &carried.GetTransform());
    EXPECT_EQ(scannedOneByOne(), &carried);
    ExpectNear(Position("Indicator"), {0, 1.5f, 0});
}

struct HookCase {
    const char* name;
    Vector3 nearPoint;
    bool blockerInFront;
    float maxTetherDistance;
    bool hooks;
};

class HookTest : public SwingFixture, public ::testing::WithParamInterface<HookCase> {};

// A second, tagged point in clear view a little farther away never stands in for the nearest.
TEST_P(HookTest, HooksOnlyWhenTheRayReachesTheNearestPoint) {
    const HookCase& c = GetParam();
    Player({0, 0, 0}, c.maxTetherDistance, false);
    TetherPoint(c.nearPoint);
    TetherPoint({-7, 7, 0});
    if (c.blockerInFront) Blocker(c.nearPoint * 0.5f, {1, 1, 1});
    Frames(1);
    Press();
    EXPECT_EQ(controller->joint != nullptr, c.hooks);
    EXPECT_EQ(HingeCount(), c.hooks ? 2 : 0);
    EXPECT_EQ(ConnectPlays(), c.hooks ? 1 : 0);
    EXPECT_EQ(controller->TraceState(), c.hooks ? "hooked" : "pressed");
    Frames(1);
    EXPECT_EQ(Constraints(), c.hooks ? 2 : 0);
    if (c.hooks) ExpectNear(Position("Anchor"), {c.nearPoint.x, c.nearPoint.y - 0.3f, 0}, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(
    Rays, HookTest,
    ::testing::Values(HookCase{"ClearView", {0, 6, 0}, false, 10, true},
                      HookCase{"UntaggedColliderInFront", {0, 6, 0}, true, 10, false},
                      HookCase{"OutOfRange", {0, 6, 0}, false, 5.6f, false},
                      HookCase{"JustInRange", {0, 6, 0}, false, 5.8f, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SwingControllerTest, MissedPressThenReleasePlaysTheReleaseSoundOnly) {
    Player({0, 0, 0}, 3, false);
    TetherPoint({0, 6, 0});
    Frames(1);
    Press();
    Frames(5);
    Release();
    EXPECT_EQ(releaseSound->PlayCount(), 1);
    EXPECT_EQ(ConnectPlays(), 0);
    EXPECT_FALSE(body->GetComponent<LineRenderer>()->enabled);
    EXPECT_EQ(HingeCount(), 0);
    EXPECT_EQ(controller->TraceState(), "free");
}

TEST_F(SwingControllerTest, ConnectSoundPlaysOncePerPressAndReleaseUndoesTheHook) {
    Player({0, 0, 0}, 10, false);
    TetherPoint({0, 6, 0});
    Frames(1);
    Press();
    Frames(10);
    EXPECT_EQ(ConnectPlays(), 1);
    EXPECT_TRUE(controller->soundplayed);
    EXPECT_TRUE(body->GetComponent<LineRenderer>()->enabled);

    Release();
    EXPECT_FALSE(controller->soundplayed);
    EXPECT_EQ(releaseSound->PlayCount(), 1);
    EXPECT_EQ(HingeCount(), 0);  // destroyed at the end of the release frame
    EXPECT_EQ(Constraints(), 0);
    EXPECT_FALSE(body->GetComponent<LineRenderer>()->enabled);

    Press();
    EXPECT_EQ(ConnectPlays(), 2);
    Release();
    Release();  // a second frame with the button up releases nothing
    EXPECT_EQ(releaseSound->PlayCount(), 2);
}

TEST_F(SwingControllerTest, MarkersTakeThePressedPlaceOfThePointChosenBeforeThePress) {
    Player({0, 0, 0}, 10, false);
    GameObject& first = TetherPoint({-2, 5, 0});
    TetherPoint({6, 5, 0});
    Frames(1);
    ExpectNear(Position("Indicator"), {-2, 5.5f, 0});
    ExpectNear(Position("IndicatorSphere"), {0, -1, 0});

    // Between the last frame with the button up and the press, the other point became nearest:
    // the markers go to the old one, the hook ray to the new one.
    body->GetTransform().SetPosition({5, 0, 0});
    Press();
    ExpectNear(Position("Indicator"), {-2, 5.4f, 0});
    ExpectNear(Position("IndicatorSphere"), {-2, 5, 0});
    EXPECT_NEAR(Position("Anchor").x, 6.0f, 0.1f);
    EXPECT_EQ(controller->tetherTransform, &first.GetTransform());

    Frames(10);  // held: the markers stay
    ExpectNear(Position("Indicator"), {-2, 5.4f, 0});
    ExpectNear(Position("IndicatorSphere"), {-2, 5, 0});
    Release();  // up again: they follow the nearest point
    ExpectNear(Position("Indicator"), {6, 5.5f, 0});
    ExpectNear(Position("IndicatorSphere"), {0, -1, 0});
}

// Left to the colliders, the centre of mass would sit at the offset sphere's centre.
TEST_F(SwingControllerTest, StartUpPutsTheCentreOfMassAtTheBodysOrigin) {
    Player({0, 0, 0}, 10, false);
    body->GetComponent<SphereCollider>()->SetCenter({0.4f, 0, 0});
    TetherPoint({0, 6, 0});
    Frames(1);
    ExpectNear(rb->CenterOfMass(), Vector3::Zero());
    EXPECT_EQ(rb->InertiaTensorRotation(), Quaternion::Identity());
}

// The scene's choice of connect sound gives way to the body's own audio source, and the line
// runs from the body to the anchor in every frame, hidden or shown.
TEST_F(SwingControllerTest, ConnectSoundIsTheBodysOwnAndTheLineTracksBodyAndAnchorEveryFrame) {
    Player({0, 0, 0}, 10, false);
    TetherPoint({0, 6, 0});
    controller->connectSound = releaseSound;
    LineRenderer* line = body->GetComponent<LineRenderer>();
    auto expectLine = [&](const char* when) {
        SCOPED_TRACE(when);
        ExpectNear(line->GetPosition(0), body->GetTransform().Position());
        ExpectNear(line->GetPosition(1), Position("Anchor"));
    };
    rb->SetVelocity({2, 0, 0});
    Frames(3);
    EXPECT_EQ(controller->connectSound, body->GetComponent<AudioSource>());
    EXPECT_FALSE(line->enabled);
    expectLine("hidden, before the first hook");

    Press();
    EXPECT_EQ(ConnectPlays(), 1);
    EXPECT_EQ(releaseSound->PlayCount(), 0);
    Frames(5);
    EXPECT_TRUE(line->enabled);
    expectLine("shown, while hooked");

    Release();
    rb->SetVelocity({2, 0, 0});
    Frames(3);
    EXPECT_FALSE(line->enabled);
    expectLine("hidden, after a release");
}

TEST_F(SwingControllerTest, BodyTurnsAlongItsVelocityWhenFreeAndTowardsThePointWhenHeld) {
    Player({0, 0, 0}, 10, false);
    TetherPoint({4, 4, 0});
    body->GetTransform().SetRotation(Quaternion::Euler(0, 0, 30));
    Frames(3);  // at rest: unchanged
    EXPECT_LT(Quaternion::Angle(body->GetTransform().Rotation(), Quaternion::Euler(0, 0, 30)),
              1e-3f);

    rb->SetVelocity({0, 3, 0});
    Frames(1);
    ExpectNear(body->GetTransform().Right(), {0, 1, 0});

    input.state.pointerHeld[0] = true;
    Frames(1);
    Vector3 toPoint = (Vector3{4, 4, 0} - body->GetTransform().Position()).Normalized();
    ExpectNear(body->GetTransform().Up(), toPoint, 1e-3f);
}

TEST_F(SwingControllerTest, HookedBodySwingsLikeAPendulumAroundTheAnchor) {
    constexpr float LENGTH = 3.0f;
    constexpr float ANGLE = 4.0f * DEG_TO_RAD;
    Vector3 pivot{0, 10, 0};
    Player(pivot + Vector3{std::sin(ANGLE), -std::cos(ANGLE), 0} * (LENGTH + 0.3f), 10);
    TetherPoint(pivot);
    rb->SetUseGravity(false);
    Frames(1);
    rb->SetUseGravity(true);
    Press();
    Vector3 anchor = Position("Anchor");
    float rope = Vector3::Distance(body->GetTransform().Position(), anchor);

    std::vector<double> crossings;
    float previous = body->GetTransform().Position().x - anchor.x;
    float worst = 0.0f;
    for (int i = 1; i <= 500; ++i) {  // 10 simulated seconds
        Frames(1);
        Vector3 p = body->GetTransform().Position();
        worst = std::max(worst, std::fabs(Vector3::Distance(p, anchor) - rope) / rope);
        float x = p.x - anchor.x;
        if (previous > 0.0f && x <= 0.0f)
            crossings.push_back((i - 1 + previous / (previous - x)) * STEP);
        previous = x;
    }
    EXPECT_LT(worst, 0.01f);
    EXPECT_LT(Vector3::Distance(Position("Anchor"), anchor), 0.01f);
    ASSERT_GE(crossings.size(), 3u);
    double period =
        (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
    double expected = 2.0 * PI * std::sqrt(rope / 9.81);
    EXPECT_NEAR(period, expected, 0.02 * expected);
}

struct JumpCase {
    const char* name;
    double frameSeconds;  // 0.02: one step, 0.04: two, 0.01: none in the first frame
    float expectedVy;
};

class JumpTest : public SwingFixture, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(JumpTest, JumpImpulseIsGivenAtEveryPhysicsStepOfTheFrame) {
    Player({0, 0, 0}, 10, false);
    TetherPoint({0, 6, 0});
    Frames(1);
    input.state.keysHeld.insert(KeyCode::Space);
    Frames(1, GetParam().frameSeconds);
    EXPECT_NEAR(rb->Velocity().y, GetParam().expectedVy, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(StepsPerFrame, JumpTest,
                         ::testing::Values(JumpCase{"OneStep", 0.02, 10.0f},
                                           JumpCase{"TwoSteps", 0.04, 20.0f},
                                           JumpCase{"NoStep", 0.01, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SwingControllerTest, MovementAndJumpStillActWhileHooked) {
    float swingX[2];
    for (int push = 0; push < 2; ++push) {
        SwingScene scene;
        scene.Player({-2, 6, 0});
        scene.TetherPoint({0, 10, 0});
        scene.controller->moveSpeed = 6.0f;
        scene.Frames(1);
        scene.Press();
        scene.input.state.axes["Horizontal"] = static_cast<float>(push);
        scene.Frames(25);
        swingX[push] = scene.body->GetTransform().Position().x;
        if (push) {
            float before = scene.rb->Velocity().SqrMagnitude();
            scene.input.state.keysHeld.insert(KeyCode::Space);
            scene.Frames(1);
            EXPECT_NE(scene.rb->Velocity().SqrMagnitude(), before);
            EXPECT_EQ(scene.controller->TraceState(), "hooked");
        }
    }
    EXPECT_GT(swingX[1], swingX[0] + 0.1f);
}

TEST_F(SwingControllerTest, VerticalAxisPushesAlongDepth) {
    Player({0, 0, 0}, 10, false);
    rb->SetConstraints(FREEZE_NONE);
    controller->moveSpeed = 5.0f;
    input.state.axes["Vertical"] = 1.0f;
    Frames(2);
    EXPECT_GT(rb->Velocity().z, 0.0f);
    EXPECT_EQ(rb->Velocity().y, 0.0f);
    EXPECT_EQ(rb->Velocity().x, 0.0f);
}

TEST_F(SwingControllerTest, MissingSceneObjectsAreReportedAndNothingBreaks) {
    GameObject& lonely = Object("Lonely", {0, 0, 0});
    lonely.AddComponent<Rigidbody>();
    lonely.AddComponent<SwingController>().maxTetherDistance = 10;
    CapturingLogSink* sink = nullptr;
    auto capture = std::make_shared<CapturingLogSink>();
    sink = capture.get();
    log.AddSink(capture);
    Frames(1);
    input.state.pointerHeld[0] = true;
    Frames(2);
    input.state.pointerHeld[0] = false;
    Frames(2);
    EXPECT_TRUE(sink->Contains("no object named \"Anchor\""));
    EXPECT_TRUE(sink->Contains("no object tagged \"Tether Points\""));
}

// Scene objects destroyed during play: the references read as null, the controller and the
// camera fall back on their own "is it there" checks, and nothing reads freed memory (ASan).
TEST_F(SwingControllerTest, DestroyedPointsAnchorAndCameraTargetReadAsGone) {
    Player({0, 0, 0}, 10, false);
    GameObject& near = TetherPoint({0, 4, 0});
    GameObject& far = TetherPoint({3, 6, 0});
    GameObject& target = Object("Target", {5, 0, 0});
    GameObject& camera = Object("Camera", {0, 0, -10});
    auto& follow = camera.AddComponent<CameraFollow2D>();
    follow.target = &target.GetTransform();
    Frames(1);
    ASSERT_EQ(controller->tetherTransform, &near.GetTransform());

    // The nearest point goes: still there until the frame ends, then passed over.
    world.Destroy(near);
    Frames(1);
    EXPECT_EQ(controller->gos[0], nullptr);
    EXPECT_EQ(controller->gos[1], &far);
    Frames(1);
    EXPECT_EQ(controller->tetherTransform, &far.GetTransform());
    Press();
    ASSERT_EQ(controller->TraceState(), "hooked");

    // The pivot goes while hooked: its joint goes with it, and the release finds only the
    // body's own joint to destroy.
    world.Destroy(*world.Find("Anchor"));
    Frames(3);
    EXPECT_EQ(controller->anchor, nullptr);
    EXPECT_EQ(controller->anchorJoint, nullptr);
    Release();
    EXPECT_EQ(HingeCount(), 0);
    EXPECT_EQ(releaseSound->PlayCount(), 1);
    Press();  // no pivot: no hook
    EXPECT_EQ(controller->TraceState(), "pressed");
    Release();

    // The camera's target goes: the camera stays where it was.
    Frames(2);
    world.Destroy(target);
    Frames(1);
    Vector3 parked = camera.GetTransform().Position();
    Frames(3);
    EXPECT_EQ(follow.target, nullptr);
    ExpectNear(camera.GetTransform().Position(), parked);

    // A point destroyed after the tag search made room for a new object: the old reference
    // does not find the newcomer in its slot.
    world.Destroy(far);
    Frames(1);
    GameObject& newcomer = TetherPoint({0, 2, 0});
    Frames(1);
    EXPECT_EQ(controller->gos[1], nullptr);
    EXPECT_NE(controller->tetherTransform, &newcomer.GetTransform());
}

}  // namespace
}  // namespace tether

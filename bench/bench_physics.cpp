// One frame of a world with one body resting on a floor among N static boxes: through our World
// (frame loop, transform sync both ways) against bare Bullet stepping the same bodies with the
// same solver settings. The ratio of the two is the cost of our layer.

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "engine/Clocks.h"
#include "platform/World.h"

namespace tether {
namespace {

constexpr float STEP = 0.02f;

// Static boxes on a grid at y = 0, 2 units apart; the body sits on the first one.
Vector3 BoxPosition(int index) {
    return {static_cast<float>(index % 32) * 2.0f, 0.0f, static_cast<float>(index / 32) * 2.0f};
}

// The same scene as the World builds it; stepping either the whole frame or only the physics.
struct OurWorld {
    ManualClock clock;
    Log log;
    World world{clock, log};
    GameObject* ball = nullptr;

    explicit OurWorld(int staticCount) {
        for (int i = 0; i < staticCount; ++i) {
            GameObject& box = world.CreateGameObject("Box");
            box.GetTransform().SetPosition(BoxPosition(i));
            box.AddComponent<BoxCollider>().SetSize({1.5f, 1.0f, 1.5f});
        }
        ball = &world.CreateGameObject("Ball");
        ball->GetTransform().SetPosition({0.0f, 1.0f, 0.0f});
        ball->AddComponent<Rigidbody>();
        ball->AddComponent<SphereCollider>().SetRadius(0.5f);
        for (int i = 0; i < 100; ++i) world.Frame(STEP);  // settle
    }
};

void BM_WorldFrame(benchmark::State& state) {
    OurWorld our(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        our.world.Frame(STEP);
    }
    benchmark::DoNotOptimize(our.ball->GetTransform().Position());
}
BENCHMARK(BM_WorldFrame)->Arg(10)->Arg(1000);

// The physics layer alone: transform sync in, one Bullet step, poses out.
void BM_PhysicsStep(benchmark::State& state) {
    OurWorld our(static_cast<int>(state.range(0)));
    for (auto _ : state) our.world.GetPhysics().Step(STEP);
    benchmark::DoNotOptimize(our.ball->GetTransform().Position());
}
BENCHMARK(BM_PhysicsStep)->Arg(10)->Arg(1000);

struct BareWorld {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btBoxShape boxShape{btVector3(0.75f, 0.5f, 0.75f)};
    btSphereShape sphereShape{0.5f};
    std::vector<std::unique_ptr<btCollisionObject>> statics;
    std::unique_ptr<btRigidBody> ball;

    explicit BareWorld(int staticCount) {
        world.setForceUpdateAllAabbs(false);
        world.getSolverInfo().m_numIterations = 20;
        world.setGravity(btVector3(0.0f, -9.81f, 0.0f));
        for (int i = 0; i < staticCount; ++i) {
            auto box = std::make_unique<btCollisionObject>();
            box->setCollisionShape(&boxShape);
            box->setActivationState(ISLAND_SLEEPING);
            Vector3 p = BoxPosition(i);
            box->setWorldTransform(
                btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
            world.addCollisionObject(
                box.get(), btBroadphaseProxy::StaticFilter,
                btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
            statics.push_back(std::move(box));
        }
        btVector3 inertia;
        sphereShape.calculateLocalInertia(1.0f, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &sphereShape, inertia);
        info.m_startWorldTransform.setOrigin(btVector3(0.0f, 1.0f, 0.0f));
        ball = std::make_unique<btRigidBody>(info);
        ball->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(ball.get());
    }
    ~BareWorld() {
        world.removeRigidBody(ball.get());
        for (auto& box : statics) world.removeCollisionObject(box.get());
    }
};

void BM_BareBulletStep(benchmark::State& state) {
    BareWorld bare(static_cast<int>(state.range(0)));
    for (int i = 0; i < 100; ++i) bare.world.stepSimulation(STEP, 0);
    for (auto _ : state) bare.world.stepSimulation(STEP, 0);
    benchmark::DoNotOptimize(bare.ball->getWorldTransform().getOrigin());
}
BENCHMARK(BM_BareBulletStep)->Arg(10)->Arg(1000);

}  // namespace
}  // namespace tether

BENCHMARK_MAIN();

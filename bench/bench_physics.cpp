// One frame of a world with one body resting on a floor among N static boxes: through our World
// (frame loop, transform sync both ways) against bare Bullet stepping the same bodies with the
// same solver settings, its boxes kept out of the world's list as ours are. The ratio of the two is
// the cost of our layer. Then the swing's rope: a body hinged to a light anchor that is hinged to
// the world, as the swing controller hooks it, through our World and as its own Bullet world
// stepped bare.

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Clocks.h"
#include "engine/physics/PhysicsAccess.h"
#include "platform/World.h"

namespace tether {
namespace {

constexpr float STEP = 0.02f;

// Bullet's own steps of a world, counted from its internal tick, so that a case whose loop
// stepped nothing fails instead of timing an empty call.
struct BulletSteps {
    std::int64_t count = 0;
    explicit BulletSteps(btDynamicsWorld& world) { world.setInternalTickCallback(&Tick, this); }
    static void Tick(btDynamicsWorld* world, btScalar) {
        ++static_cast<BulletSteps*>(world->getWorldUserInfo())->count;
    }
};

// Every case: a step per iteration, in a world holding every body (and joint) it was given.
void CheckStepped(benchmark::State& state, const BulletSteps& steps, int objects,
                  int expectedObjects, int constraints = 0, int expectedConstraints = 0) {
    state.counters["steps"] = static_cast<double>(steps.count);
    if (steps.count < static_cast<std::int64_t>(state.iterations())) {
        state.SkipWithError("fewer Bullet steps than iterations");
    } else if (objects != expectedObjects) {
        state.SkipWithError("bodies missing from the Bullet world");
    } else if (constraints != expectedConstraints) {
        state.SkipWithError("joints missing from the Bullet world");
    }
}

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
    int statics = static_cast<int>(state.range(0));
    OurWorld our(statics);
    PhysicsWorldImpl& physics = PhysicsAccess::Impl(our.world.GetPhysics());
    BulletSteps steps(physics.DynamicsWorld());
    for (auto _ : state) {
        our.world.Frame(STEP);
    }
    benchmark::DoNotOptimize(our.ball->GetTransform().Position());
    CheckStepped(state, steps, physics.CollisionObjectCount(), statics + 1);
}
BENCHMARK(BM_WorldFrame)->Arg(10)->Arg(1000);

// The physics layer alone: transform sync in, one Bullet step, poses out.
void BM_PhysicsStep(benchmark::State& state) {
    int statics = static_cast<int>(state.range(0));
    OurWorld our(statics);
    PhysicsWorldImpl& physics = PhysicsAccess::Impl(our.world.GetPhysics());
    BulletSteps steps(physics.DynamicsWorld());
    for (auto _ : state) PhysicsAccess::Step(our.world.GetPhysics(), STEP);
    benchmark::DoNotOptimize(our.ball->GetTransform().Position());
    CheckStepped(state, steps, physics.CollisionObjectCount(), statics + 1);
}
BENCHMARK(BM_PhysicsStep)->Arg(10)->Arg(1000);

// Bare Bullet the way it runs fastest for this scene: the boxes, which never move, as broadphase
// proxies only, out of the world's list that every step walks (bounds, islands), as our World
// keeps them; the ball a rigid body as usual. `listed` adds the boxes to the world's list
// instead, as ordinary use of Bullet does.
struct BareWorld {
    static constexpr int STATIC_GROUP = btBroadphaseProxy::StaticFilter;
    static constexpr int STATIC_MASK =
        btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btBoxShape boxShape{btVector3(0.75f, 0.5f, 0.75f)};
    btSphereShape sphereShape{0.5f};
    std::vector<std::unique_ptr<btCollisionObject>> statics;
    std::unique_ptr<btRigidBody> ball;
    bool listed;

    BareWorld(int staticCount, bool listed) : listed(listed) {
        world.setForceUpdateAllAabbs(false);
        world.getSolverInfo().m_numIterations = 10;
        world.setGravity(btVector3(0.0f, -9.81f, 0.0f));
        for (int i = 0; i < staticCount; ++i) {
            auto box = std::make_unique<btCollisionObject>();
            box->setCollisionShape(&boxShape);
            box->setActivationState(ISLAND_SLEEPING);
            Vector3 p = BoxPosition(i);
            box->setWorldTransform(
                btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
            if (listed) {
                world.addCollisionObject(box.get(), STATIC_GROUP, STATIC_MASK);
            } else {
                btVector3 min, max;
                boxShape.getAabb(box->getWorldTransform(), min, max);
                box->setBroadphaseHandle(broadphase.createProxy(min, max, boxShape.getShapeType(),
                                                                box.get(), STATIC_GROUP,
                                                                STATIC_MASK, &dispatcher));
            }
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
        for (auto& box : statics) {
            if (listed) {
                world.removeCollisionObject(box.get());
                continue;
            }
            // What removeCollisionObject does with the proxy.
            btBroadphaseProxy* proxy = box->getBroadphaseHandle();
            broadphase.getOverlappingPairCache()->cleanProxyFromPairs(proxy, &dispatcher);
            broadphase.destroyProxy(proxy, &dispatcher);
            box->setBroadphaseHandle(nullptr);
        }
    }

    // Every object has its proxy, in the list or beside it.
    int ProxyCount() const { return broadphase.m_sets[0].m_leaves + broadphase.m_sets[1].m_leaves; }
};

void BareBulletStep(benchmark::State& state, bool listed) {
    int statics = static_cast<int>(state.range(0));
    BareWorld bare(statics, listed);
    for (int i = 0; i < 100; ++i) bare.world.stepSimulation(STEP, 0);
    // The settled boxes in one tree built at once, as shallow as Bullet makes it.
    if (!listed) bare.broadphase.optimize();
    BulletSteps steps(bare.world);
    for (auto _ : state) bare.world.stepSimulation(STEP, 0);
    benchmark::DoNotOptimize(bare.ball->getWorldTransform().getOrigin());
    CheckStepped(state, steps, bare.ProxyCount(), statics + 1);
    if (bare.world.getNumCollisionObjects() != (listed ? statics + 1 : 1))
        state.SkipWithError("the world's list does not hold what it should");
}

// The baseline for our frame and step.
void BM_BareBulletStep(benchmark::State& state) {
    BareBulletStep(state, false);
}
BENCHMARK(BM_BareBulletStep)->Arg(10)->Arg(1000);

// Ordinary use, the boxes in the world's list: for reference only.
void BM_BareBulletStepListed(benchmark::State& state) {
    BareBulletStep(state, true);
}
BENCHMARK(BM_BareBulletStepListed)->Arg(10)->Arg(1000);

// The demo's masses: a 1 kg body on a 0.5 kg anchor without colliders, 3 m below it, swinging.
struct RopeWorld {
    static constexpr int BODIES = 2;  // the body and its anchor
    static constexpr int JOINTS = 2;  // body to anchor, anchor to the world
    ManualClock clock;
    Log log;
    World world{clock, log};
    GameObject* body = nullptr;

    RopeWorld() {
        GameObject& anchor = world.CreateGameObject("Anchor");
        anchor.GetTransform().SetPosition({0.0f, 5.0f, 0.0f});
        auto& anchorBody = anchor.AddComponent<Rigidbody>();
        anchorBody.SetMass(0.5f);
        anchorBody.SetUseGravity(false);
        body = &world.CreateGameObject("Player");
        body->GetTransform().SetPosition({3.0f, 5.0f, 0.0f});
        auto& rb = body->AddComponent<Rigidbody>();
        rb.SetConstraints(FREEZE_POSITION_Z | FREEZE_ROTATION_X | FREEZE_ROTATION_Y);
        body->AddComponent<SphereCollider>().SetRadius(0.5f);
        rb.SetCenterOfMass(Vector3::Zero());
        rb.SetInertiaTensorRotation(Quaternion::Identity());
        auto& joint = body->AddComponent<HingeJoint>();
        joint.axis = Vector3::Forward();
        joint.connectedBody = &anchorBody;
        anchor.AddComponent<HingeJoint>().axis = Vector3::Forward();
        for (int i = 0; i < 10; ++i) world.Frame(STEP);
    }
};

void BM_RopeFrame(benchmark::State& state) {
    RopeWorld rope;
    PhysicsWorldImpl& physics = PhysicsAccess::Impl(rope.world.GetPhysics());
    BulletSteps steps(physics.DynamicsWorld());
    for (auto _ : state) {
        rope.world.Frame(STEP);
    }
    benchmark::DoNotOptimize(rope.body->GetTransform().Position());
    CheckStepped(state, steps, physics.CollisionObjectCount(), RopeWorld::BODIES,
                 physics.ConstraintCount(), RopeWorld::JOINTS);
}
BENCHMARK(BM_RopeFrame);

// The same Bullet world, bodies, joints and state, stepped without our layer around it.
void BM_RopeBareBulletStep(benchmark::State& state) {
    RopeWorld rope;
    btDiscreteDynamicsWorld& bare = PhysicsAccess::Impl(rope.world.GetPhysics()).DynamicsWorld();
    BulletSteps steps(bare);
    for (auto _ : state) bare.stepSimulation(STEP, 0);
    CheckStepped(state, steps, bare.getNumCollisionObjects(), RopeWorld::BODIES,
                 bare.getNumConstraints(), RopeWorld::JOINTS);
}
BENCHMARK(BM_RopeBareBulletStep);

}  // namespace
}  // namespace tether

BENCHMARK_MAIN();

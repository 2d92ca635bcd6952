// The demo level with many objects added far from the play (renderer-only props, static box
// colliders or tether points), at 1k, 10k and 100k of them: loading, the first physics build, a
// frame, a level reload, a 60 s run and the teardown, each beside its baseline from the same run.
//
//  - load: the scene loader making the added objects from their file, against reading and
//    parsing that file as JSON;
//  - first build, stepping, teardown: against bare Bullet doing the same to a copy of the same
//    bodies (same shapes, poses and filters), with the same solver settings, as fast as we could
//    make it with Bullet's public API: the statics as broadphase proxies only, out of the world's
//    list as ours are, added in a random order with their pairs left to the first step; removed one
//    by one, last first, then the world deleted. Ordinary use of Bullet, every copy added to the
//    world's list, is a further figure (listed_*) in no ratio;
//  - frame: our frame without the autopilot (a test driver, timed apart) against Bullet's own
//    stepping timed inside the same frames.
// Every figure is this thread's CPU time (ms unless the name says us or s).
// 100k cases run once: a single pass already takes seconds.

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Autopilot.h"
#include "FrameTimers.h"
#include "Host.h"
#include "engine/SceneLoader.h"
#include "engine/physics/PhysicsAccess.h"
#include "json/ParseJson.h"

namespace tether {
namespace {

namespace fs = std::filesystem;
using BenchClock = ThreadClock;
constexpr double FRAME_SECONDS = 1.0 / 60.0;
constexpr int RUN_FRAMES = 3600;  // 60 simulated seconds

enum Kind { RENDERERS, STATICS, POINTS };
const char* KIND_NAMES[] = {"renderers", "statics", "points"};

double MsSince(BenchClock::time_point start) {
    return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

std::string SourceDir() {
    const char* dir = std::getenv("TETHER_SOURCE_DIR");
    return dir ? dir : TETHER_SOURCE_DIR;
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Far below and behind the level (x 0..110, y -8..20): never seen, hit or chosen by the play.
std::string PropObject(Kind kind, int index) {
    float x = 1000.0f + static_cast<float>(index % 300) * 2.0f;
    float z = static_cast<float>(index / 300) * 2.0f;
    std::ostringstream out;
    out << "{\"name\":\"Prop " << index << "\",\"position\":[" << x << ",-1000," << z << "],";
    if (kind == POINTS) out << "\"tag\":\"Tether Points\",";
    out << "\"components\":[";
    if (kind == STATICS) out << "{\"type\":\"BoxCollider\",\"size\":[1,1,1]},";
    if (kind == POINTS) out << "{\"type\":\"SphereCollider\",\"radius\":0.35,\"isTrigger\":true},";
    out << "{\"type\":\"Renderer\",\"shape\":\"" << (kind == POINTS ? "sphere" : "box")
        << "\",\"color\":[0.5,0.5,0.5],\"size\":[1,1,1]}]}";
    return out.str();
}

// A copy of the demo scene with the props as one more include; returns the top scene file.
fs::path WriteScene(Kind kind, int count) {
    fs::path dir = fs::temp_directory_path() / "tether-bench-scale" /
                   (std::string(KIND_NAMES[kind]) + "-" + std::to_string(count));
    fs::path top = dir / "demo.json";
    fs::path props = dir / "demo" / "props.json";
    if (fs::exists(top) && fs::exists(props)) return top;
    fs::create_directories(dir / "demo");
    for (const auto& entry : fs::directory_iterator(SourceDir() + "/scenes/demo")) {
        fs::copy_file(entry.path(), dir / "demo" / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
    }
    {
        std::ofstream out(props, std::ios::binary);
        out << "{\"objects\":[\n";
        for (int i = 0; i < count; ++i) out << (i ? ",\n" : "") << PropObject(kind, i);
        out << "\n]}\n";
    }
    std::string demo = ReadFile(SourceDir() + "/scenes/demo.json");
    const std::string last = "\"demo/analytics.json\"";
    demo.replace(demo.find(last), last.size(), last + ", \"demo/props.json\"");
    std::ofstream(top, std::ios::binary) << demo;
    return top;
}

int Count(const benchmark::State& state) {
    return static_cast<int>(state.range(1));
}
Kind KindOf(const benchmark::State& state) {
    return static_cast<Kind>(state.range(0));
}

using TimedInput = tether::TimedInput<BenchClock>;
// The frames' share that is Bullet's own stepping.
using BulletTime = tether::BulletTime<BenchClock>;

// Bare Bullet with copies of a world's collision objects (shapes shared), same settings. Those our
// world keeps out of Bullet's list of objects (the statics) go to the broadphase alone, as
// proxies, which is the fastest Bullet allows for objects that never move; `listed` puts every
// copy in the list instead, one by one, as ordinary use of Bullet does.
struct BareBullet {
    // Held apart, so that the teardown deletes them as our world deletes its own.
    std::unique_ptr<btDefaultCollisionConfiguration> configuration =
        std::make_unique<btDefaultCollisionConfiguration>();
    std::unique_ptr<btCollisionDispatcher> dispatcher =
        std::make_unique<btCollisionDispatcher>(configuration.get());
    std::unique_ptr<btDbvtBroadphase> broadphase = std::make_unique<btDbvtBroadphase>();
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver =
        std::make_unique<btSequentialImpulseConstraintSolver>();
    std::unique_ptr<btDiscreteDynamicsWorld> world;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    std::vector<std::pair<int, int>> sourceProxies;
    std::size_t listedCount = 0;     // objects[0, listedCount) were in the source world's list
    std::vector<std::size_t> order;  // of adding
    bool listed;

    explicit BareBullet(bool listed) : listed(listed) {
        world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(),
                                                          solver.get(), configuration.get());
        world->setForceUpdateAllAabbs(false);
        world->getSolverInfo().m_numIterations = 10;
    }

    // Made apart from the timing: the baseline times adding them only.
    void CopyFrom(PhysicsWorldImpl& physics) {
        world->setGravity(physics.DynamicsWorld().getGravity());
        listedCount = static_cast<std::size_t>(physics.DynamicsWorld().getNumCollisionObjects());
        std::vector<btCollisionObject*> source = physics.CollisionObjects();
        for (btCollisionObject* from : source) {
            if (btRigidBody* body = btRigidBody::upcast(from)) {
                btRigidBody::btRigidBodyConstructionInfo info(
                    body->getInvMass() > 0 ? 1.0f / body->getInvMass() : 0.0f, nullptr,
                    body->getCollisionShape(), body->getLocalInertia());
                info.m_startWorldTransform = body->getWorldTransform();
                auto copy = std::make_unique<btRigidBody>(info);
                copy->setCollisionFlags(body->getCollisionFlags());
                copy->setActivationState(body->getActivationState());
                objects.push_back(std::move(copy));
            } else {
                auto copy = std::make_unique<btCollisionObject>();
                copy->setCollisionShape(from->getCollisionShape());
                copy->setWorldTransform(from->getWorldTransform());
                copy->setCollisionFlags(from->getCollisionFlags());
                copy->setActivationState(from->getActivationState());
                objects.push_back(std::move(copy));
            }
        }
        sourceProxies.clear();
        for (btCollisionObject* from : source) {
            btBroadphaseProxy* proxy = from->getBroadphaseHandle();
            sourceProxies.emplace_back(proxy->m_collisionFilterGroup, proxy->m_collisionFilterMask);
        }
    }

    bool InList(std::size_t i) const { return listed || i < listedCount; }

    void AddAll() {
        order.resize(objects.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        if (!listed) {
            // A proxy goes down the tree to the leaf nearest it, so props added in the order of
            // their grid make a tree as deep as a list: in a random order it stays shallow,
            // which made adding 100,000 of them 8 times faster and removing them 17 times.
            std::shuffle(order.begin() + static_cast<std::ptrdiff_t>(listedCount), order.end(),
                         std::mt19937(7));
            // Their pairs found by the first step in one pass over the trees, instead of a
            // query of the tree for each new proxy.
            broadphase->m_deferedcollide = true;
        }
        for (std::size_t i : order) {
            btCollisionObject* object = objects[i].get();
            auto [group, mask] = sourceProxies[i];
            if (btRigidBody* body = btRigidBody::upcast(object)) {
                world->addRigidBody(body, group, mask);
            } else if (InList(i)) {
                world->addCollisionObject(object, group, mask);
            } else {
                btCollisionShape* shape = object->getCollisionShape();
                btVector3 min, max;
                shape->getAabb(object->getWorldTransform(), min, max);
                object->setBroadphaseHandle(broadphase->createProxy(
                    min, max, shape->getShapeType(), object, group, mask, dispatcher.get()));
            }
        }
    }

    void FirstStep() {
        world->stepSimulation(0.02f, 0);
        broadphase->m_deferedcollide = false;  // later steps as our broadphase runs them
    }

    // Every copy has its proxy, whether in the list or beside it.
    int ProxyCount() const {
        return broadphase->m_sets[0].m_leaves + broadphase->m_sets[1].m_leaves;
    }

    void RemoveAllAndDelete() {
        for (int i = world->getNumCollisionObjects() - 1; i >= 0; --i) {
            btCollisionObject* object = world->getCollisionObjectArray()[i];
            if (btRigidBody* body = btRigidBody::upcast(object)) {
                world->removeRigidBody(body);
            } else {
                world->removeCollisionObject(object);
            }
        }
        for (auto i = order.rbegin(); i != order.rend(); ++i) {
            if (InList(*i)) continue;
            // What removeCollisionObject does with the proxy.
            btBroadphaseProxy* proxy = objects[*i]->getBroadphaseHandle();
            broadphase->getOverlappingPairCache()->cleanProxyFromPairs(proxy, dispatcher.get());
            broadphase->destroyProxy(proxy, dispatcher.get());
            objects[*i]->setBroadphaseHandle(nullptr);
        }
        objects.clear();
        // Then the world and what it was made of, as Bullet's own teardown of a world goes (and
        // as ours does).
        world.reset();
        solver.reset();
        broadphase.reset();
        dispatcher.reset();
        configuration.reset();
    }
};

// The props alone in a world of their own: the scene loader making them from their file against
// reading and parsing it; their first physics step (Bullet's objects made) and the world's
// teardown against bare Bullet adding and removing copies of the same bodies.
void BM_ScaleProps(benchmark::State& state) {
    fs::path props = WriteScene(KindOf(state), Count(state)).parent_path() / "demo" / "props.json";
    ComponentRegistry registry;
    RegisterEngineComponents(registry);
    double loadMs = 0.0, parseMs = 0.0, buildMs = 0.0, bareBuildMs = 0.0, teardownMs = 0.0,
           bareTeardownMs = 0.0, listedBuildMs = 0.0, listedTeardownMs = 0.0;
    for (auto _ : state) {
        std::size_t made = 0;
        {
            auto start = BenchClock::now();
            std::string text = ReadFile(props);
            nlohmann::json root;
            std::string error;
            if (!ParseJson(text, root, &error)) state.SkipWithError(error.c_str());
            parseMs += MsSince(start);
            made = root["objects"].size();
        }
        ManualClock clock;
        Log log;
        auto world = std::make_unique<World>(clock, log);
        world->Settings().tags.push_back("Tether Points");
        SceneLoader loader(registry);
        auto start = BenchClock::now();
        SceneLoadResult result = loader.LoadFile(*world, props);
        loadMs += MsSince(start);
        if (!result.Ok()) state.SkipWithError(result.error.c_str());
        if (world->AllObjects().size() != made) state.SkipWithError("objects missing");

        start = BenchClock::now();
        world->Frame(0.02);
        buildMs += MsSince(start);
        PhysicsWorldImpl& physics = PhysicsAccess::Impl(world->GetPhysics());
        std::size_t expected = KindOf(state) == RENDERERS ? 0 : made;
        if (static_cast<std::size_t>(physics.CollisionObjectCount()) != expected)
            state.SkipWithError("bodies missing");
        auto bareBullet = [&](bool listed, double& buildTotal, double& teardownTotal) {
            BareBullet bare(listed);
            bare.CopyFrom(physics);
            auto bareStart = BenchClock::now();
            bare.AddAll();
            bare.FirstStep();
            buildTotal += MsSince(bareStart);
            int inList = listed ? static_cast<int>(expected)
                                : physics.DynamicsWorld().getNumCollisionObjects();
            if (static_cast<std::size_t>(bare.ProxyCount()) != expected ||
                bare.world->getNumCollisionObjects() != inList)
                state.SkipWithError("bare Bullet's bodies missing");
            bareStart = BenchClock::now();
            bare.RemoveAllAndDelete();
            teardownTotal += MsSince(bareStart);
        };
        bareBullet(false, bareBuildMs, bareTeardownMs);
        bareBullet(true, listedBuildMs, listedTeardownMs);

        start = BenchClock::now();
        world.reset();
        teardownMs += MsSince(start);
    }
    auto n = static_cast<double>(state.iterations());
    state.counters["load_ms"] = loadMs / n;
    state.counters["parse_ms"] = parseMs / n;
    state.counters["load_ratio"] = loadMs / parseMs;
    state.counters["build_ms"] = buildMs / n;
    state.counters["bare_build_ms"] = bareBuildMs / n;
    state.counters["teardown_ms"] = teardownMs / n;
    state.counters["bare_teardown_ms"] = bareTeardownMs / n;
    // Ordinary use of Bullet, every copy in the world's list: for reference, in no ratio.
    state.counters["listed_build_ms"] = listedBuildMs / n;
    state.counters["listed_teardown_ms"] = listedTeardownMs / n;
    // Renderer-only props have no bodies, so no ratio (0); every case has every counter, so that
    // a CSV of the run has one set of columns.
    bool bodies = KindOf(state) != RENDERERS;
    state.counters["build_ratio"] = bodies ? buildMs / bareBuildMs : 0.0;
    state.counters["teardown_ratio"] = bodies ? teardownMs / bareTeardownMs : 0.0;
}

// The props in the world, and whether each has its Bullet object (renderer-only props have none).
bool PropsThere(World& world, Kind kind, int count) {
    std::size_t props = 0;
    for (GameObject* object : world.AllObjects()) {
        if (object->Name().rfind("Prop ", 0) == 0) ++props;
    }
    int bodies = PhysicsAccess::Impl(world.GetPhysics()).CollisionObjectCount();
    return props == static_cast<std::size_t>(count) && (kind == RENDERERS || bodies > count);
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[at];
}

// The whole demo with the props: load, first build, 60 s of play with its reloads (the frames
// against Bullet's stepping inside them), then the host's teardown.
void BM_ScaleRun(benchmark::State& state) {
    fs::path scene = WriteScene(KindOf(state), Count(state));
    for (auto _ : state) {
        HostOptions options;
        options.scenePath = scene.string();
        options.resourcesDir = SourceDir() + "/resources";
        options.dataDir = fs::temp_directory_path() / "tether-bench-scale" / "data";
        fs::remove_all(options.dataDir);
        options.logPath = "/dev/null";
        options.gatewayUrl = "off";
        auto host = std::make_unique<Host>(options);
        auto start = BenchClock::now();
        if (std::string error = host->Start(); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        double hostLoadMs = MsSince(start);
        World& world = host->GetWorld();
        Autopilot autopilot;
        TimedInput input(autopilot);
        world.SetInputSource(&input);

        // The reload's destroy pass runs in the frame before the scene loader is called. The
        // host's own loader, as the game reloads with the files it parsed at the start.
        World::SceneLoader byName = host->Loader().ByName(scene.parent_path());
        BenchClock::time_point frameStart;
        std::vector<double> destroyMs;
        std::vector<double> reloadLoadMs;
        world.SetSceneLoader([&](World& w, const std::string& name) {
            destroyMs.push_back(MsSince(frameStart));
            auto loadStart = BenchClock::now();
            std::string error = byName(w, name);
            reloadLoadMs.push_back(MsSince(loadStart));
            return error;
        });

        // Bullet's objects are made at the first physics step, which a frame may not reach.
        int frame = 0;
        start = BenchClock::now();
        while (world.Stats().physicsSteps == 0) {
            world.Frame(FRAME_SECONDS);
            ++frame;
        }
        double firstBuildMs = MsSince(start);
        if (!PropsThere(world, KindOf(state), Count(state)))
            state.SkipWithError("props missing after the first build");

        btDiscreteDynamicsWorld& dynamics = PhysicsAccess::Impl(world.GetPhysics()).DynamicsWorld();
        BulletTime bullet;
        bullet.Attach(dynamics);
        std::vector<double> frameMs;
        std::vector<double> bulletMs;
        double maxFrameMs = 0.0;
        // Frames of play: neither a reload nor the next one, which builds the new level's bodies.
        double maxPlayFrameMs = 0.0;
        std::vector<double> reloadBuildMs;
        bool afterReload = false;
        int stepFrames = 0;
        auto runStart = BenchClock::now();
        input.seconds = 0.0;
        for (; frame < RUN_FRAMES; ++frame) {
            double autopilotBefore = input.seconds;
            double bulletBefore = bullet.seconds;
            std::size_t reloads = destroyMs.size();
            frameStart = BenchClock::now();
            world.Frame(FRAME_SECONDS);
            double ms = MsSince(frameStart);
            maxFrameMs = std::max(maxFrameMs, ms);
            bool building = std::exchange(afterReload, false);
            if (building) reloadBuildMs.push_back(ms);
            // Frames of a reload are the destroy and reload columns, and step a new world.
            if (destroyMs.size() != reloads) {
                bullet.Attach(PhysicsAccess::Impl(world.GetPhysics()).DynamicsWorld());
                afterReload = true;
                continue;
            }
            if (!building) maxPlayFrameMs = std::max(maxPlayFrameMs, ms);
            if (world.Stats().physicsStepsLastFrame != 1) continue;
            ++stepFrames;
            frameMs.push_back(ms - (input.seconds - autopilotBefore) * 1e3);
            bulletMs.push_back((bullet.seconds - bulletBefore) * 1e3);
        }
        double runS = MsSince(runStart) / 1000.0 + firstBuildMs / 1000.0;
        // The last reload's level, built by the frames after it.
        if (!PropsThere(world, KindOf(state), Count(state)))
            state.SkipWithError("props missing after the reloads");

        start = BenchClock::now();
        host.reset();
        double teardownMs = MsSince(start);

        if (destroyMs.empty()) state.SkipWithError("no level reload in 60 s");
        state.counters["host_load_ms"] = hostLoadMs;
        state.counters["first_build_ms"] = firstBuildMs;
        state.counters["frame_p50_us"] = Percentile(frameMs, 0.5) * 1000.0;
        state.counters["bullet_p50_us"] = Percentile(bulletMs, 0.5) * 1000.0;
        state.counters["frame_ratio"] =
            Percentile(frameMs, 0.5) / std::max(Percentile(bulletMs, 0.5), 1e-9);
        state.counters["max_frame_ms"] = maxFrameMs;
        state.counters["max_play_frame_ms"] = maxPlayFrameMs;
        state.counters["reload_build_ms"] = Percentile(reloadBuildMs, 0.5);
        state.counters["destroy_ms"] = Percentile(destroyMs, 0.5);
        state.counters["reload_load_ms"] = Percentile(reloadLoadMs, 0.5);
        state.counters["host_teardown_ms"] = teardownMs;
        state.counters["run_s"] = runS;
        state.counters["autopilot_ms"] = input.seconds * 1e3;
        state.counters["reloads"] = static_cast<double>(destroyMs.size());
        benchmark::DoNotOptimize(stepFrames);
    }
}

void Cases(benchmark::internal::Benchmark* bench, int objects, int iterations) {
    bench->ArgNames({"kind", "objects"})->Unit(benchmark::kMillisecond)->Iterations(iterations);
    for (int kind : {RENDERERS, STATICS, POINTS}) bench->Args({kind, objects});
}

BENCHMARK(BM_ScaleProps)->Apply([](auto* b) { Cases(b, 1000, 10); });
BENCHMARK(BM_ScaleProps)->Apply([](auto* b) { Cases(b, 10000, 3); });
BENCHMARK(BM_ScaleProps)->Apply([](auto* b) { Cases(b, 100000, 1); });
BENCHMARK(BM_ScaleRun)->Apply([](auto* b) { Cases(b, 1000, 1); });
BENCHMARK(BM_ScaleRun)->Apply([](auto* b) { Cases(b, 10000, 1); });
BENCHMARK(BM_ScaleRun)->Apply([](auto* b) { Cases(b, 100000, 1); });

}  // namespace
}  // namespace tether

BENCHMARK_MAIN();

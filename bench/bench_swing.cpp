// The swing controller's nearest-point scan against a bare loop over a packed array of the same
// positions (the limit there is memory bandwidth), and a whole frame of the demo scene played by
// the autopilot against bare Bullet stepping the same physics world.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <vector>

#include "Autopilot.h"
#include "Host.h"
#include "engine/physics/PhysicsWorldImpl.h"
#include "swing/SwingController.h"

namespace tether {

struct SwingControllerAccess {
    static GameObject* FindClosestTetherPoint(const SwingController& controller,
                                              const std::vector<Ref<GameObject>>& points) {
        return controller.FindClosestTetherPoint(points);
    }
};

namespace {

// Points scattered over the level in a fixed pattern.
Vector3 PointPosition(int index) {
    unsigned hash = static_cast<unsigned>(index) * 2654435761u;
    return {static_cast<float>(hash % 1000u) * 0.1f, static_cast<float>((hash >> 10) % 200u) * 0.1f,
            0.0f};
}

// The controller's own scan, as its frame step runs it: over the points its start-up took.
void BM_FindClosestTetherPoint(benchmark::State& state) {
    ManualClock clock;
    Log log;
    World world(clock, log);
    for (int i = 0; i < state.range(0); ++i) {
        GameObject& point = world.CreateGameObject("Tether Point");
        point.SetTag("Tether Points");
        point.GetTransform().SetPosition(PointPosition(i));
    }
    for (const char* name : {"Anchor", "Indicator", "IndicatorSphere"}) world.CreateGameObject(name);
    GameObject& body = world.CreateGameObject("Player");
    body.GetTransform().SetPosition({50, 10, 0});
    body.AddComponent<Rigidbody>();
    auto& controller = body.AddComponent<SwingController>();
    controller.Start();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            SwingControllerAccess::FindClosestTetherPoint(controller, controller.gos));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindClosestTetherPoint)->Arg(10)->Arg(1000)->Arg(100000);

void BM_PackedNearestLoop(benchmark::State& state) {
    std::vector<Vector3> points;
    for (int i = 0; i < state.range(0); ++i) points.push_back(PointPosition(i));
    Vector3 p{50, 10, 0};
    for (auto _ : state) {
        int best = -1;
        float bestDistance = std::numeric_limits<float>::infinity();
        for (std::size_t i = 0; i < points.size(); ++i) {
            float d = (points[i] - p).SqrMagnitude();
            if (d < bestDistance) {
                best = static_cast<int>(i);
                bestDistance = d;
            }
        }
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PackedNearestLoop)->Arg(10)->Arg(1000)->Arg(100000);

std::string SourceDir() {
    const char* dir = std::getenv("TETHER_SOURCE_DIR");
    return dir ? dir : TETHER_SOURCE_DIR;
}

HostOptions DemoOptions() {
    HostOptions options;
    options.scenePath = SourceDir() + "/scenes/demo.json";
    options.dataDir = std::filesystem::temp_directory_path() / "tether-bench-swing";
    options.logPath = "/dev/null";
    return options;
}

constexpr double FRAME_SECONDS = 1.0 / 60.0;

void BM_DemoFrame(benchmark::State& state) {
    Host host(DemoOptions());
    if (std::string error = host.Start(); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    Autopilot autopilot;
    host.GetWorld().SetInputSource(&autopilot);
    for (auto _ : state) {
        host.GetWorld().Frame(FRAME_SECONDS);
    }
}
BENCHMARK(BM_DemoFrame);

// The demo's own Bullet world, stepped as often as a 60 Hz frame steps it on average (5 steps
// per 6 frames at 0.02 s).
void BM_DemoBareBullet(benchmark::State& state) {
    Host host(DemoOptions());
    if (std::string error = host.Start(); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    host.GetWorld().GetPhysics().Step(0.02f);  // builds the Bullet objects
    btDiscreteDynamicsWorld& bare = host.GetWorld().GetPhysics().Impl().DynamicsWorld();
    int frame = 0;
    for (auto _ : state) {
        if (++frame % 6 != 0) bare.stepSimulation(0.02f, 0);
    }
}
BENCHMARK(BM_DemoBareBullet);

}  // namespace
}  // namespace tether

BENCHMARK_MAIN();

// The swing controller's nearest-point search (a grid) against bare scans of the same positions:
// a loop over a packed array and the faster structure-of-arrays loop with eight minima; a whole
// frame of the demo scene played by the autopilot against Bullet's own share of that frame; and a
// reload of the demo level.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <vector>

#include "Autopilot.h"
#include "FrameTimers.h"
#include "Host.h"
#include "engine/physics/PhysicsAccess.h"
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

// The nearest of the first count points to p, by a plain scan: the answer every case must give.
int NearestPoint(int count, Vector3 p) {
    int best = -1;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (int i = 0; i < count; ++i) {
        float d = (PointPosition(i) - p).SqrMagnitude();
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

void CheckNearest(benchmark::State& state, int found, Vector3 p) {
    if (found < 0 || found != NearestPoint(static_cast<int>(state.range(0)), p))
        state.SkipWithError("not the nearest point");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The controller's own search, as its frame step runs it: over the points its start-up took.
void BM_FindClosestTetherPoint(benchmark::State& state) {
    ManualClock clock;
    Log log;
    World world(clock, log);
    std::vector<GameObject*> points;
    for (int i = 0; i < state.range(0); ++i) {
        GameObject& point = world.CreateGameObject("Tether Point");
        point.SetTag("Tether Points");
        point.GetTransform().SetPosition(PointPosition(i));
        points.push_back(&point);
    }
    for (const char* name : {"Anchor", "Indicator", "IndicatorSphere"})
        world.CreateGameObject(name);
    const Vector3 p{50, 10, 0};
    GameObject& body = world.CreateGameObject("Player");
    body.GetTransform().SetPosition(p);
    body.AddComponent<Rigidbody>();
    auto& controller = body.AddComponent<SwingController>();
    controller.Start();
    GameObject* found = nullptr;
    for (auto _ : state) {
        found = SwingControllerAccess::FindClosestTetherPoint(controller, controller.gos);
        benchmark::DoNotOptimize(found);
    }
    auto at = std::find(points.begin(), points.end(), found);
    CheckNearest(state, at == points.end() ? -1 : static_cast<int>(at - points.begin()), p);
}
BENCHMARK(BM_FindClosestTetherPoint)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_PackedNearestLoop(benchmark::State& state) {
    std::vector<Vector3> points;
    for (int i = 0; i < state.range(0); ++i) points.push_back(PointPosition(i));
    Vector3 p{50, 10, 0};
    int found = -1;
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
        found = best;
    }
    CheckNearest(state, found, p);
}
BENCHMARK(BM_PackedNearestLoop)->Arg(10)->Arg(1000)->Arg(100000);

// The strongest scan: x, y and z in arrays of their own and eight independent running minima,
// merged at the end with ties going to the earlier point; the baseline of the grid search.
void BM_SoaNearestLoop(benchmark::State& state) {
    std::vector<float> xs, ys, zs;
    for (int i = 0; i < state.range(0); ++i) {
        Vector3 at = PointPosition(i);
        xs.push_back(at.x);
        ys.push_back(at.y);
        zs.push_back(at.z);
    }
    const Vector3 p{50, 10, 0};
    constexpr std::size_t LANES = 8;
    std::size_t count = xs.size();
    std::size_t found = count;
    for (auto _ : state) {
        float bestDistance[LANES];
        std::size_t best[LANES];
        for (std::size_t lane = 0; lane < LANES; ++lane) {
            bestDistance[lane] = std::numeric_limits<float>::infinity();
            best[lane] = count;
        }
        std::size_t i = 0;
        for (; i + LANES <= count; i += LANES) {
            for (std::size_t lane = 0; lane < LANES; ++lane) {
                float dx = xs[i + lane] - p.x;
                float dy = ys[i + lane] - p.y;
                float dz = zs[i + lane] - p.z;
                float d = dx * dx + dy * dy + dz * dz;
                if (d < bestDistance[lane]) {
                    bestDistance[lane] = d;
                    best[lane] = i + lane;
                }
            }
        }
        std::size_t winner = count;
        float winnerDistance = std::numeric_limits<float>::infinity();
        for (; i < count; ++i) {
            float dx = xs[i] - p.x, dy = ys[i] - p.y, dz = zs[i] - p.z;
            float d = dx * dx + dy * dy + dz * dz;
            if (d < winnerDistance) {
                winnerDistance = d;
                winner = i;
            }
        }
        for (std::size_t lane = 0; lane < LANES; ++lane) {
            if (bestDistance[lane] < winnerDistance ||
                (bestDistance[lane] == winnerDistance && best[lane] < winner)) {
                winnerDistance = bestDistance[lane];
                winner = best[lane];
            }
        }
        benchmark::DoNotOptimize(winner);
        found = winner;
    }
    CheckNearest(state, found < count ? static_cast<int>(found) : -1, p);
}
BENCHMARK(BM_SoaNearestLoop)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000);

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

using BenchClock = std::chrono::steady_clock;

// The autopilot is a test driver standing in for a player, not part of the game's frame: its
// sampling is timed apart.
using TimedInput = tether::TimedInput<BenchClock>;
// Bullet's own stepping of the world, in the very frames being measured, so the baseline steps
// the same world in the same state (the hinged body, the moving props).
using BulletTime = tether::BulletTime<BenchClock>;

// The whole demo frame (behaviours, state machines, analytics, physics) played by the autopilot,
// games and level reloads included. frame_us (wall time) and frame_cpu_us (this thread's own
// time, without waits on the disk) leave out the autopilot; ratio and ratio_cpu divide them by
// bullet_us, Bullet's own share of the same frames.
void BM_DemoFrame(benchmark::State& state) {
    Host host(DemoOptions());
    if (std::string error = host.Start(); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    Autopilot autopilot;
    TimedInput input(autopilot);
    World& world = host.GetWorld();
    world.SetInputSource(&input);
    world.Frame(FRAME_SECONDS);  // builds the Bullet objects
    BulletTime bullet;
    btDiscreteDynamicsWorld& dynamics = PhysicsAccess::Impl(world.GetPhysics()).DynamicsWorld();
    bullet.Attach(dynamics);
    input.seconds = 0.0;
    std::int64_t stepsBefore = world.Stats().physicsSteps;
    double frameSeconds = 0.0;
    auto cpuStart = ThreadClock::now();
    for (auto _ : state) {
        auto start = BenchClock::now();
        world.Frame(FRAME_SECONDS);
        frameSeconds += SecondsSince<BenchClock>(start);
    }
    double cpuSeconds = SecondsSince<ThreadClock>(cpuStart);
    auto frames = static_cast<double>(state.iterations());
    double frameUs = (frameSeconds - input.seconds) / frames * 1e6;
    double frameCpuUs = (cpuSeconds - input.seconds) / frames * 1e6;
    double bulletUs = bullet.seconds / frames * 1e6;
    state.counters["frame_us"] = frameUs;
    state.counters["frame_cpu_us"] = frameCpuUs;
    state.counters["bullet_us"] = bulletUs;
    state.counters["autopilot_us"] = input.seconds / frames * 1e6;
    state.counters["ratio"] = bulletUs > 0.0 ? frameUs / bulletUs : 0.0;
    state.counters["ratio_cpu"] = bulletUs > 0.0 ? frameCpuUs / bulletUs : 0.0;
    auto steps = static_cast<double>(world.Stats().physicsSteps - stepsBefore);
    state.counters["steps"] = steps;
    // Bullet's share divides the frame: a run in which it never stepped has no ratio to give.
    if (steps == 0.0 || bulletUs <= 0.0) state.SkipWithError("no physics step in the frames");
}
BENCHMARK(BM_DemoFrame);

// One reload of the demo level as the game flow asks for it: the frame that runs it (the old
// level's objects destroyed, the new ones made from the scene files, woken and enabled). The
// next frame, which starts the new level's behaviours and with them a game, is not timed.
// cpu_us is this thread's own time in the timed frames.
void BM_DemoLevelReload(benchmark::State& state) {
    Host host(DemoOptions());
    if (std::string error = host.Start(); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    World& world = host.GetWorld();
    world.Frame(FRAME_SECONDS);
    std::string scene = world.ActiveSceneName();
    if (scene.empty()) {
        state.SkipWithError("no scene open to reload");
        return;
    }
    double cpuSeconds = 0.0;
    for (auto _ : state) {
        world.LoadScene(scene);
        auto start = BenchClock::now();
        auto cpuStart = ThreadClock::now();
        world.Frame(FRAME_SECONDS);
        cpuSeconds += SecondsSince<ThreadClock>(cpuStart);
        state.SetIterationTime(SecondsSince<BenchClock>(start));
        world.Frame(FRAME_SECONDS);
    }
    if (!world.LastSceneLoadError().empty())
        state.SkipWithError(world.LastSceneLoadError().c_str());
    state.counters["cpu_us"] = cpuSeconds / static_cast<double>(state.iterations()) * 1e6;
}
BENCHMARK(BM_DemoLevelReload)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tether

BENCHMARK_MAIN();

// Drawing one frame of a level (N box looks, tether points, markers, the line and the body)
// into a 1024 x 640 picture in memory, against clearing that picture: the ratio is what the
// scene costs over touching every pixel once. And the snapshot of a minute of play.

#include <benchmark/benchmark.h>

#include "engine/Clocks.h"
#include "engine/render/CairoCanvas.h"
#include "engine/render/ImageCanvas.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/Snapshot.h"
#include "platform/Render.h"
#include "platform/World.h"

namespace tether {
namespace {

// The members initialise in declaration order, so clock and log must stay above world, whose
// constructor takes both. They are also destroyed after it.
struct Level {
    ManualClock clock;
    Log log;
    World world{clock, log};

    explicit Level(int boxes) {
        world.Settings().tags.push_back("Tether Points");
        GameObject& camera = world.CreateGameObject("Main Camera");
        camera.SetTag("MainCamera");
        camera.AddComponent<Camera>().orthographicSize = 8;
        for (int i = 0; i < boxes; ++i) {
            GameObject& box = world.CreateGameObject("Box");
            // Sixteen boxes to a row, one unit apart: the integer division picks the row before
            // the cast. Box 17 lands at (-7, -5), and box 127, the last of the larger run, at (7,
            // 1).
            box.GetTransform().SetPosition(
                {static_cast<float>(i % 16) - 8.0f, static_cast<float>(i / 16) - 6.0f, 0});
            box.GetTransform().SetEulerAngles({0, 0, static_cast<float>(i * 7)});
            Renderer& look = box.AddComponent<Renderer>();
            look.size = {0.8f, 0.5f, 1};
            look.color = {0.4f, 0.35f, 0.3f, 1};
        }
        for (int i = 0; i < 8; ++i) {
            GameObject& point = world.CreateGameObject("Point");
            point.SetTag("Tether Points");
            // Eight points from x = -7 to 7 in steps of 2, all at y = 5.
            point.GetTransform().SetPosition({static_cast<float>(i * 2) - 7.0f, 5, 0});
        }
        for (const char* name : {"Anchor", "Indicator", "IndicatorSphere"})
            world.CreateGameObject(name);
        GameObject& body = world.CreateGameObject("Player");
        body.SetTag("Player");
        LineRenderer& line = body.AddComponent<LineRenderer>();
        // This end sits on the sixth point: i = 5 gives x = 3.
        line.SetPosition(1, {3, 5, 0});
    }
};

void BM_ClearOnly(benchmark::State& state) {
    ImageCanvas canvas(1024, 640);
    for (auto _ : state) {
        canvas.Clear({1, 1, 1, 1});
        // Handing the pixels to the benchmark library keeps the compiler from dropping the clear
        // as unused work.
        benchmark::DoNotOptimize(canvas.Pixels().data());
    }
}
BENCHMARK(BM_ClearOnly);

void BM_DrawLevel(benchmark::State& state) {
    // The argument is the number of boxes. The level and view are built once, before the timed
    // loop, so only drawing is measured.
    Level level(static_cast<int>(state.range(0)));
    SceneRenderer renderer;
    ImageCanvas canvas(1024, 640);
    View2D view = View2D::FromCamera(level.world, {0, 0, 1024, 640}, {});
    for (auto _ : state) {
        renderer.Draw(level.world, canvas, view);
        benchmark::DoNotOptimize(canvas.Pixels().data());
    }
}
// 16 boxes fill one row and 128 fill eight. All else in the level is the same, so the difference
// between the two runs is the cost of 112 boxes.
BENCHMARK(BM_DrawLevel)->Arg(16)->Arg(128);

// The same frame antialiased by cairo, as snapshots draw, and read back as RGBA.
void BM_DrawLevelAntialiased(benchmark::State& state) {
    Level level(static_cast<int>(state.range(0)));
    SceneRenderer renderer;
    CairoCanvas canvas(1024, 640);
    View2D view = View2D::FromCamera(level.world, {0, 0, 1024, 640}, {});
    for (auto _ : state) {
        renderer.Draw(level.world, canvas, view);
        // The conversion stays inside the loop, so each pass pays for the readback and a new
        // picture as well as the drawing.
        ImageCanvas picture = canvas.ToImage();
        benchmark::DoNotOptimize(picture.Pixels().data());
    }
}
BENCHMARK(BM_DrawLevelAntialiased)->Arg(16)->Arg(128);

void BM_SnapshotOfAMinute(benchmark::State& state) {
    Level level(32);
    SnapshotRecorder recorder;
    GameObject* body = level.world.Find("Player");
    // 3600 frames of 1/60 s make the minute, recorded before timing starts.
    for (int frame = 0; frame < 3600; ++frame) {
        // The body goes from x = -7 to just under 8 in 600 frames, then jumps back: six sweeps of
        // ten seconds.
        body->GetTransform().SetPosition({static_cast<float>(frame % 600) / 40.0f - 7.0f, 2, 0});
        level.world.Frame(1.0 / 60);
        recorder.Record(level.world);
    }
    // Every pass draws the same finished recording, so the time excludes stepping the world and
    // recording it.
    for (auto _ : state) {
        ImageCanvas picture = recorder.Draw(level.world);
        benchmark::DoNotOptimize(picture.Pixels().data());
    }
}
BENCHMARK(BM_SnapshotOfAMinute)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tether

BENCHMARK_MAIN();

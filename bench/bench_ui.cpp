// The collider fit with include-children against the fit to the object's own rectangle (the
// baseline), for N active descendants: the per-frame cost that include-children adds. And one
// radial layout pass over N children against a bare loop that sets the same local positions.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "engine/Clocks.h"
#include "engine/ui/UiHost.h"
#include "platform/Physics2D.h"
#include "platform/World.h"
#include "ui/BoxCollider2dMatchRectTransform.h"
#include "ui/RadialLayout.h"

namespace tether {
namespace {

struct UiWorld {
    ManualClock clock;
    Log log;
    World world{clock, log};
    UiHost ui{world};

    GameObject& MakeRect(Transform* parent, Vector2 size) {
        GameObject& object = world.CreateGameObject("Rect", parent);
        object.AddComponent<RectTransform>().SetSizeDelta(size);
        return object;
    }
};

// Every child of the panel at the given distance from its centre: the pass placed them all.
bool ChildrenPlaced(const Transform& panel, int children, float distance) {
    if (panel.ChildCount() != children) return false;
    for (const Transform* child : panel.Children()) {
        if (std::fabs(child->LocalPosition().Magnitude() - distance) > 1e-3f * distance)
            return false;
    }
    return true;
}

void MatchSize(benchmark::State& state, bool includeChildren) {
    UiWorld ui;
    GameObject& element = ui.MakeRect(nullptr, {100, 50});
    element.AddComponent<BoxCollider2D>();
    auto& match = element.AddComponent<BoxCollider2dMatchRectTransform>();
    for (int i = 0; i < state.range(0); ++i) {
        GameObject& child = ui.MakeRect(&element.GetTransform(), {10, 10});
        child.GetTransform().SetLocalPosition({static_cast<float>(i), 0, 0});
    }
    match.SetIncludeChildren(includeChildren);
    match.bounds = Bounds();  // so that only the timed fits can set it
    for (auto _ : state) {
        match.MatchSize();
        benchmark::DoNotOptimize(match.bounds);
    }
    // The own rectangle is 100 wide from -50; the children reach past it to the right.
    float right =
        includeChildren ? std::max(50.0f, static_cast<float>(state.range(0)) + 4.0f) : 50.0f;
    if (std::fabs(match.bounds.Max().x - right) > 1e-3f || match.bounds.Size().y != 50.0f)
        state.SkipWithError("the fit does not cover the rectangles it was to fit");
    state.SetItemsProcessed(state.iterations() * (includeChildren ? state.range(0) + 1 : 1));
}

void BM_MatchSizeOwnRect(benchmark::State& state) {
    MatchSize(state, false);
}
void BM_MatchSizeIncludeChildren(benchmark::State& state) {
    MatchSize(state, true);
}
BENCHMARK(BM_MatchSizeOwnRect)->Arg(1)->Arg(16)->Arg(256);
BENCHMARK(BM_MatchSizeIncludeChildren)->Arg(1)->Arg(16)->Arg(256);

void BM_RadialLayoutPass(benchmark::State& state) {
    UiWorld ui;
    GameObject& panel = ui.MakeRect(nullptr, {400, 400});
    for (int i = 0; i < state.range(0); ++i) ui.MakeRect(&panel.GetTransform(), {20, 20});
    auto& layout = panel.AddComponent<RadialLayout>();
    layout.fDistance = 100;
    layout.MaxAngle = 360;
    for (auto _ : state) {
        layout.CalculateRadial();
        benchmark::ClobberMemory();
    }
    if (!ChildrenPlaced(panel.GetTransform(), static_cast<int>(state.range(0)), 100.0f))
        state.SkipWithError("children not placed on the circle");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RadialLayoutPass)->Arg(4)->Arg(64);

// Baseline: only the local positions, without the layout's anchor, pivot and tracker work.
void BM_PlacePositionsOnly(benchmark::State& state) {
    UiWorld ui;
    GameObject& panel = ui.MakeRect(nullptr, {400, 400});
    for (int i = 0; i < state.range(0); ++i) ui.MakeRect(&panel.GetTransform(), {20, 20});
    Transform& transform = panel.GetTransform();
    for (auto _ : state) {
        float angle = 0.0f;
        float step = 360.0f / static_cast<float>(state.range(0) - 1);
        for (Transform* child : transform.Children()) {
            child->SetLocalPosition(
                Vector3{std::cos(angle * DEG_TO_RAD), std::sin(angle * DEG_TO_RAD), 0.0f} * 100.0f);
            angle += step;
        }
        benchmark::ClobberMemory();
    }
    if (!ChildrenPlaced(transform, static_cast<int>(state.range(0)), 100.0f))
        state.SkipWithError("children not placed on the circle");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlacePositionsOnly)->Arg(4)->Arg(64);

}  // namespace
}  // namespace tether

BENCHMARK_MAIN();

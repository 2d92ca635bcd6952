#pragma once
// A world with the user-interface service, hand-fed input and a manual clock, at 60 frames per
// second.

#include <gtest/gtest.h>

#include <string>

#include "engine/Clocks.h"
#include "engine/ui/UiHost.h"
#include "platform/Ui.h"
#include "platform/World.h"

namespace tether {

struct UiFixture : ::testing::Test {
    static constexpr double FRAME = 1.0 / 60.0;

    ManualInputSource input;
    ManualClock clock;
    Log log;
    std::shared_ptr<CapturingLogSink> logLines = std::make_shared<CapturingLogSink>();
    World world{clock, log};
    UiHost ui{world};

    UiFixture() {
        log.AddSink(logLines);
        world.SetInputSource(&input);
    }
    ~UiFixture() override { log.RemoveSink(logLines); }

    void Frame(double seconds = FRAME) { world.Frame(seconds); }
    // An object with a rectangle of the given size and pivot, centred anchors.
    GameObject& MakeRect(const std::string& name, Transform* parent, Vector2 size,
                         Vector2 pivot = {0.5f, 0.5f}) {
        GameObject& object = world.CreateGameObject(name, parent);
        auto& rect = object.AddComponent<RectTransform>();
        rect.SetSizeDelta(size);
        rect.SetPivot(pivot);
        return object;
    }
};

inline void ExpectNear(Vector3 actual, Vector3 expected, float tolerance = 1e-3f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

}  // namespace tether

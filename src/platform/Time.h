#pragma once
// Simulated time as behaviours see it. Main thread only.

#include <cstdint>

namespace tether {

struct Time {
    double time = 0.0;  // scaled seconds since the world started
    double unscaledTime = 0.0;
    float deltaTime = 0.0f;  // scaled seconds of the current frame
    float unscaledDeltaTime = 0.0f;
    float fixedDeltaTime = 0.02f;  // seconds of one physics step
    float timeScale = 1.0f;        // 0 stops simulated time for behaviours
    std::int64_t frameCount = 0;
    std::int64_t physicsStepCount = 0;
    bool inFixedStep = false;
};

}  // namespace tether

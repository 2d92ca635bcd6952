#pragma once
// Plays the swing level as a person would, from what is on screen only: the player's position and
// velocity, the tether points, the anchor and the goal. It presses to hook the point ahead,
// lets go near the top of the forward swing, jumps when it is stuck on the ground, and pushes
// towards the goal. It never reads the swing controller's own state. Deterministic: the same
// world and seed give the same input; the seed varies the moment each swing lets go.

#include <cstdint>
#include <optional>
#include <random>

#include "platform/Input.h"
#include "platform/Math.h"
#include "platform/PackedPositions.h"
#include "platform/Scene.h"

namespace tether {

struct AutopilotSettings {
    float reach = 8.0f;                 // farthest point it tries to hook (world units)
    float releaseClimbDegrees = 35.0f;  // lets go when the forward swing climbs this steeply...
    float releaseJitterDegrees = 5.0f;  // ...give or take up to this much, drawn for each swing
    double retrySeconds = 0.3;          // wait after a press that did not hook
    float jumpReachAhead = 5.0f;        // jumps when a point is at most this far ahead
    double stuckSeconds = 1.5;          // on the ground without progress this long: jump
    double maxHoldSeconds = 8.0;        // gives up a swing that goes nowhere
    std::uint64_t seed = 1;             // of the drawn release angles
};

class Autopilot : public IInputSource {
  public:
    explicit Autopilot(AutopilotSettings settings = {})
        : _settings(settings), _random(settings.seed) {}

    InputSnapshot Sample(double simulatedTime, const World& world) override;

  private:
    struct View;  // what the autopilot sees this frame
    bool ShouldPress(const View& view, double now) const;
    bool ShouldRelease(const View& view, double now) const;
    bool ShouldJump(const View& view, double now);

    // What it remembers of the current game; a new player (a reloaded level) starts afresh.
    struct Play {
        const GameObject* player = nullptr;
        Vector3 lastPosition;
        bool holding = false;
        bool hooked = false;
        double pressedAt = 0.0;
        double releasedAt = -1.0;
        double retryAt = 0.0;
        double nextJumpAt = 0.0;
        Vector3 pressedPoint;
        float releaseClimbDegrees = 0.0f;  // this swing's
        int stillFrames = 0;
        bool grounded = false;
        float bestX = -1e30f;
        double bestXAt = 0.0;
    };

    AutopilotSettings _settings;
    // The standard fixes mt19937_64's sequence, so a seed replays the same everywhere.
    std::mt19937_64 _random;
    Play _play;
    // The tether points in scene order and where they are, taken again when the scene changes
    // rather than searched for and sorted every frame.
    PackedPositions _points;
    std::uint64_t _pointsVersion = 0;  // the world's scene version they were taken at
};

}  // namespace tether

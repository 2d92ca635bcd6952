#pragma once
// Plays the swing level as a person would, from what is on screen only: the player's position and
// velocity, the tether points, the anchor and the goal. It presses to hook the point ahead,
// lets go near the top of the forward swing, jumps when it is stuck on the ground, and pushes
// towards the goal. It never reads the swing controller's own state. Deterministic: the same
// world gives the same input.

#include <optional>

#include "platform/Input.h"
#include "platform/Math.h"

namespace tether {

struct AutopilotSettings {
    float reach = 8.0f;                 // farthest point it tries to hook (world units)
    float releaseClimbDegrees = 35.0f;  // lets go when the forward swing climbs this steeply
    double retrySeconds = 0.3;          // wait after a press that did not hook
    float jumpReachAhead = 5.0f;        // jumps when a point is at most this far ahead
    double stuckSeconds = 1.5;          // on the ground without progress this long: jump
    double maxHoldSeconds = 8.0;        // gives up a swing that goes nowhere
};

class Autopilot : public IInputSource {
  public:
    explicit Autopilot(AutopilotSettings settings = {}) : _settings(settings) {}

    InputSnapshot Sample(double simulatedTime, const World& world) override;

  private:
    struct View;  // what the autopilot sees this frame
    bool ShouldPress(const View& view, double now) const;
    bool ShouldRelease(const View& view, double now) const;
    bool ShouldJump(const View& view, double now);

    AutopilotSettings _settings;
    bool _holding = false;
    bool _hooked = false;
    double _pressedAt = 0.0;
    double _releasedAt = -1.0;
    double _retryAt = 0.0;
    double _nextJumpAt = 0.0;
    Vector3 _pressedPoint;
    int _stillFrames = 0;
    bool _grounded = false;
    float _bestX = -1e30f;
    double _bestXAt = 0.0;
};

}  // namespace tether

#include "Autopilot.h"

#include <cmath>
#include <vector>

#include "platform/Physics.h"
#include "platform/World.h"

namespace tether {

namespace {

constexpr float HOOK_SEEN_DISTANCE = 1.0f;  // the anchor jumped onto the point pressed for
constexpr float GROUNDED_SPEED = 0.2f;      // vertical speed of a body resting on something
constexpr int GROUNDED_FRAMES = 4;
constexpr double JUMP_COOLDOWN = 1.0;

GameObject* FindPlayer(const World& world) {
    auto tagged = world.FindGameObjectsWithTag("Player");
    if (!tagged.empty()) return tagged.front();
    return world.Find("Player");
}

}  // namespace

struct Autopilot::View {
    Vector3 position;
    Vector3 velocity;
    std::optional<Vector3> nearestPoint;
    std::optional<Vector3> anchor;
    float goalDirection = 1.0f;
};

InputSnapshot Autopilot::Sample(double now, const World& world) {
    InputSnapshot input;
    GameObject* player = FindPlayer(world);
    if (!player) return input;

    View view;
    view.position = player->GetTransform().Position();
    if (auto* body = player->GetComponent<Rigidbody>()) view.velocity = body->Velocity();
    float best = 0.0f;
    for (GameObject* point : world.FindGameObjectsWithTag("Tether Points")) {
        Vector3 at = point->GetTransform().Position();
        float d = (at - view.position).SqrMagnitude();
        if (!view.nearestPoint || d < best) {
            view.nearestPoint = at;
            best = d;
        }
    }
    if (GameObject* anchor = world.Find("Anchor")) view.anchor = anchor->GetTransform().Position();
    auto goals = world.FindGameObjectsWithTag("Goal");
    if (!goals.empty() && goals.front()->GetTransform().Position().x < view.position.x) {
        view.goalDirection = -1.0f;
    }

    // Resting on something shows as several frames without vertical motion.
    _stillFrames = std::fabs(view.velocity.y) < GROUNDED_SPEED ? _stillFrames + 1 : 0;
    _grounded = _stillFrames >= GROUNDED_FRAMES;

    if (view.position.x > _bestX + 0.5f) {
        _bestX = view.position.x;
        _bestXAt = now;
    }

    if (_holding) {
        // The first frame after a press shows whether the rope caught.
        if (!_hooked && view.anchor &&
            Vector3::Distance(*view.anchor, _pressedPoint) < HOOK_SEEN_DISTANCE) {
            _hooked = true;
        }
        if (ShouldRelease(view, now)) {
            if (!_hooked) _retryAt = now + _settings.retrySeconds;
            _holding = false;
            _hooked = false;
            _releasedAt = now;
        }
    } else if (ShouldPress(view, now)) {
        _holding = true;
        _hooked = false;
        _pressedAt = now;
        _pressedPoint = *view.nearestPoint;
    }
    input.pointerHeld[0] = _holding;

    // Pump the swing while hooked; otherwise push towards the goal.
    float push = view.goalDirection;
    if (_hooked && std::fabs(view.velocity.x) > 0.5f) push = view.velocity.x > 0 ? 1.0f : -1.0f;
    input.axes["Horizontal"] = push;
    if (!_holding && ShouldJump(view, now)) input.keysHeld.insert(KeyCode::Space);
    return input;
}

bool Autopilot::ShouldPress(const View& view, double now) const {
    if (!view.nearestPoint || now < _retryAt) return false;
    if (_releasedAt >= 0.0 && now - _releasedAt < 0.1) return false;
    Vector3 toPoint = *view.nearestPoint - view.position;
    bool ahead = toPoint.x * view.goalDirection > 0.5f;
    bool above = toPoint.y > 1.0f;
    // Off the ground only: a rope taken from the ground drags the body along it.
    return ahead && above && !_grounded && toPoint.Magnitude() < _settings.reach;
}

bool Autopilot::ShouldRelease(const View& view, double now) const {
    if (!_hooked) return now - _pressedAt > 0.05;  // a miss: let go at once
    if (now - _pressedAt > _settings.maxHoldSeconds) return true;
    if (!view.anchor) return true;
    float forwardSpeed = view.velocity.x * view.goalDirection;
    bool pastPivot = (view.position.x - view.anchor->x) * view.goalDirection > 0.0f;
    if (forwardSpeed <= 0.0f || !pastPivot) return false;
    float climb = std::atan2(view.velocity.y, forwardSpeed) * RAD_TO_DEG;
    return climb >= _settings.releaseClimbDegrees;
}

bool Autopilot::ShouldJump(const View& view, double now) {
    if (now < _nextJumpAt) return false;
    if (!_grounded) return false;
    // Jump to bring a point just ahead into reach, or to get off the ground when stuck.
    bool pointOverhead = false;
    if (view.nearestPoint) {
        Vector3 toPoint = *view.nearestPoint - view.position;
        float ahead = toPoint.x * view.goalDirection;
        pointOverhead = ahead > 0.5f && ahead < _settings.jumpReachAhead;
    }
    bool stuck = now - _bestXAt > _settings.stuckSeconds;
    if (!pointOverhead && !stuck) return false;
    _nextJumpAt = now + JUMP_COOLDOWN;
    _bestXAt = now;
    return true;
}

}  // namespace tether

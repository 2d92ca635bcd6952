#include "Autopilot.h"

#include <cmath>
#include <vector>

#include "engine/render/SceneRenderer.h"
#include "platform/Physics.h"
#include "platform/World.h"

namespace tether {

namespace {

constexpr float HOOK_SEEN_DISTANCE = 1.0f;  // the anchor jumped onto the point pressed for
constexpr float GROUNDED_SPEED = 0.2f;      // vertical speed of a body resting on something
constexpr int GROUNDED_FRAMES = 4;
constexpr float RESPAWN_DISTANCE = 5.0f;
constexpr double JUMP_COOLDOWN = 1.0;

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
    GameObject* player = SceneRenderer::FindBody(world);
    if (!player) return input;

    View view;
    view.position = player->GetTransform().Position();
    // A respawn shows as another object or a jump no motion could make.
    if (player != _play.player ||
        Vector3::Distance(view.position, _play.lastPosition) > RESPAWN_DISTANCE) {
        _play = {};
        _play.player = player;
        _play.bestXAt = now;
    }
    _play.lastPosition = view.position;
    if (auto* body = player->GetComponent<Rigidbody>()) view.velocity = body->Velocity();
    if (_pointsVersion != world.SceneVersion()) {
        std::vector<Transform*> points;
        for (GameObject* point : world.FindGameObjectsWithTag("Tether Points"))
            points.push_back(&point->GetTransform());
        _points.Assign(points);
        _pointsVersion = world.SceneVersion();
    }
    // The first nearest in list order, as a scan finds it, through the list's grid: a level of
    // many points costs the pilot a few cells a frame, not every point.
    if (std::uint32_t nearest = _points.Nearest(view.position); nearest != PackedPositions::NONE) {
        view.nearestPoint = _points.Positions()[nearest];
    }
    if (GameObject* anchor = world.Find("Anchor")) view.anchor = anchor->GetTransform().Position();
    auto goals = world.FindGameObjectsWithTag("Goal");
    if (!goals.empty() && goals.front()->GetTransform().Position().x < view.position.x) {
        view.goalDirection = -1.0f;
    }

    // Resting on something shows as several frames without vertical motion.
    _play.stillFrames = std::fabs(view.velocity.y) < GROUNDED_SPEED ? _play.stillFrames + 1 : 0;
    _play.grounded = _play.stillFrames >= GROUNDED_FRAMES;

    if (view.position.x > _play.bestX + 0.5f) {
        _play.bestX = view.position.x;
        _play.bestXAt = now;
    }

    if (_play.holding) {
        // The first frame after a press shows whether the rope caught.
        if (!_play.hooked && view.anchor &&
            Vector3::Distance(*view.anchor, _play.pressedPoint) < HOOK_SEEN_DISTANCE) {
            _play.hooked = true;
        }
        if (ShouldRelease(view, now)) {
            if (!_play.hooked) _play.retryAt = now + _settings.retrySeconds;
            _play.holding = false;
            _play.hooked = false;
            _play.releasedAt = now;
        }
    } else if (ShouldPress(view, now)) {
        _play.holding = true;
        _play.hooked = false;
        _play.pressedAt = now;
        _play.pressedPoint = *view.nearestPoint;
        // From the top 53 bits, not a standard distribution: those differ between libraries.
        double unit = static_cast<double>(_random() >> 11) * 0x1.0p-53;
        _play.releaseClimbDegrees =
            _settings.releaseClimbDegrees +
            _settings.releaseJitterDegrees * static_cast<float>(2.0 * unit - 1.0);
    }
    input.pointerHeld[0] = _play.holding;

    // Pump the swing while hooked; otherwise push towards the goal.
    float push = view.goalDirection;
    if (_play.hooked && std::fabs(view.velocity.x) > 0.5f)
        push = view.velocity.x > 0 ? 1.0f : -1.0f;
    input.axes["Horizontal"] = push;
    if (!_play.holding && ShouldJump(view, now)) input.keysHeld.insert(KeyCode::Space);
    return input;
}

bool Autopilot::ShouldPress(const View& view, double now) const {
    if (!view.nearestPoint || now < _play.retryAt) return false;
    if (_play.releasedAt >= 0.0 && now - _play.releasedAt < 0.1) return false;
    Vector3 toPoint = *view.nearestPoint - view.position;
    bool ahead = toPoint.x * view.goalDirection > 0.5f;
    bool above = toPoint.y > 0.5f;
    // Off the ground only: a rope taken from the ground drags the body along it.
    return ahead && above && !_play.grounded && toPoint.Magnitude() < _settings.reach;
}

bool Autopilot::ShouldRelease(const View& view, double now) const {
    if (!_play.hooked) return now - _play.pressedAt > 0.05;  // a miss: let go at once
    if (now - _play.pressedAt > _settings.maxHoldSeconds) return true;
    if (!view.anchor) return true;
    float forwardSpeed = view.velocity.x * view.goalDirection;
    bool pastPivot = (view.position.x - view.anchor->x) * view.goalDirection > 0.0f;
    if (forwardSpeed <= 0.0f || !pastPivot) return false;
    float climb = std::atan2(view.velocity.y, forwardSpeed) * RAD_TO_DEG;
    return climb >= _play.releaseClimbDegrees;
}

bool Autopilot::ShouldJump(const View& view, double now) {
    if (now < _play.nextJumpAt) return false;
    if (!_play.grounded) return false;
    // Jump to bring a point just ahead into reach, or to get off the ground when stuck.
    bool pointOverhead = false;
    if (view.nearestPoint) {
        Vector3 toPoint = *view.nearestPoint - view.position;
        float ahead = toPoint.x * view.goalDirection;
        pointOverhead = ahead > 0.5f && ahead < _settings.jumpReachAhead;
    }
    bool stuck = now - _play.bestXAt > _settings.stuckSeconds;
    if (!pointOverhead && !stuck) return false;
    _play.nextJumpAt = now + JUMP_COOLDOWN;
    _play.bestXAt = now;
    return true;
}

}  // namespace tether

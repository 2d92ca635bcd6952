/*
 * Observe compares each frame's player with what it kept from the frame before, so it counts
 * changes of state and not frames. Sound plays are held in two parts, the current game's count and
 * the total of earlier games, which AddTo sums for the summary.
 */
#include "SwingReport.h"

#include <algorithm>
#include <cmath>

#include "engine/render/SceneRenderer.h"
#include "platform/Physics.h"
#include "swing/SwingController.h"

namespace tether {

namespace {

constexpr float RESPAWN_DISTANCE = 5.0f;

// Inside the goal's box collider, or within a unit of a goal without one.
bool InsideGoal(const GameObject& goal, Vector3 p) {
    const Transform& transform = goal.GetTransform();
    if (const auto* box = goal.GetComponent<BoxCollider>()) {
        Vector3 scale = transform.LossyScale();
        Vector3 local = transform.InverseTransformPoint(p) - box->Center();
        Vector3 half = box->Size() * 0.5f;
        // Both sides carry the same scale, and fabs keeps a mirrored axis working: with half 0.5
        // and scale -4, a local 0.4 gives 1.6 <= 2 and is inside.
        return std::fabs(local.x * scale.x) <= std::fabs(half.x * scale.x) &&
               std::fabs(local.y * scale.y) <= std::fabs(half.y * scale.y) &&
               std::fabs(local.z * scale.z) <= std::fabs(half.z * scale.z);
    }
    return Vector3::Distance(transform.Position(), p) <= 1.0f;
}

}  // namespace

void SwingReport::Observe(World& world) {
    GameObject* player = SceneRenderer::FindBody(world);
    if (!player) return;
    Vector3 p = player->GetTransform().Position();
    auto* controller = player->GetComponent<SwingController>();
    // A respawn shows as another controller or a jump no motion could make.
    bool respawned = _seenPlayer && Vector3::Distance(p, _lastPosition) > RESPAWN_DISTANCE;
    // The finished game's plays are added to the totals before the new game's count replaces them:
    // 3 plays, then 2 under a new controller, are reported as 5.
    if (controller != _controller || respawned) {
        _connectPlays += _gameConnectPlays;
        _releasePlays += _gameReleasePlays;
        _gameConnectPlays = 0;
        _gameReleasePlays = 0;
        // Without this, a game that ended hooked would count a release when the next one starts
        // free.
        _lastState = "free";
        _controller = controller;
    }
    _lastPosition = p;
    // The first sighting sets the value outright, so a player who starts at x = -3 and goes no
    // further reports -3 and not the initial 0.
    _furthestX = _seenPlayer ? std::max(_furthestX, p.x) : p.x;
    _seenPlayer = true;
    for (GameObject* goal : world.FindGameObjectsWithTag("Goal")) {
        _goalSeen = true;
        if (InsideGoal(*goal, p)) _goalReached = true;
    }

    // Position and goal are already recorded by here, as they need no controller.
    if (!controller) return;
    std::string state = controller->TraceState();
    // Only the change counts: staying hooked for 100 frames is one hook, and "pressed" straight
    // after "hooked" is no missed press.
    if (state == "hooked" && _lastState != "hooked") ++_hooks;
    if (state == "pressed" && _lastState == "free") ++_missedPresses;
    if (state == "free" && _lastState != "free") ++_releases;
    _lastState = state;
    if (controller->connectSound) _gameConnectPlays = controller->connectSound->PlayCount();
    if (controller->releaseSound) _gameReleasePlays = controller->releaseSound->PlayCount();
}

void SwingReport::AddTo(Summary& summary) const {
    summary.Set("hooks", "hooks", static_cast<std::int64_t>(_hooks));
    summary.Set("missed presses", "missedPresses", static_cast<std::int64_t>(_missedPresses));
    summary.Set("releases", "releases", static_cast<std::int64_t>(_releases));
    summary.Set("connect sound plays", "connectSoundPlays",
                static_cast<std::int64_t>(_connectPlays + _gameConnectPlays));
    summary.Set("release sound plays", "releaseSoundPlays",
                static_cast<std::int64_t>(_releasePlays + _gameReleasePlays));
    summary.Set("furthest x", "furthestXMetres", static_cast<double>(_furthestX), "m", 1);
    summary.Set("goal reached", "goalReached", _goalReached);
}

}  // namespace tether

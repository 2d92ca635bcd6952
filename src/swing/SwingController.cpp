#include "swing/SwingController.h"

#include <cmath>
#include <limits>

#include "platform/World.h"

namespace tether {

namespace {

constexpr float JUMP_IMPULSE = 10.0f;  // N s, straight up
const Vector3 DEPTH_AXIS{0.0f, 0.0f, 1.0f};
const Vector3 PARKED_SPHERE{0.0f, -1.0f, 0.0f};

void Warn(World& world, const GameObject& body, const std::string& what) {
    world.GetLog().Warning("SwingController on \"" + body.Name() + "\": " + what);
}

}  // namespace

void SwingController::Start() {
    World& world = GetWorld();
    GameObject& body = GetGameObject();
    // The swing turns the body about its own origin.
    rb = GetComponent<Rigidbody>();
    if (rb) {
        rb->SetCenterOfMass(Vector3::Zero());
        rb->SetInertiaTensorRotation(Quaternion::Identity());
    } else {
        Warn(world, body, "no Rigidbody; movement and hooking are off");
    }
    // The tether points, the pivot, the nearest point and the two markers, found once.
    std::vector<GameObject*> tagged = world.FindGameObjectsWithTag("Tether Points");
    gos.assign(tagged.begin(), tagged.end());
    std::vector<Transform*> pointTransforms;
    pointTransforms.reserve(tagged.size());
    for (GameObject* point : tagged) pointTransforms.push_back(&point->GetTransform());
    _gosPositions.Assign(pointTransforms);
    anchor = world.Find("Anchor");
    GameObject* closest = FindClosestTetherPoint(gos);
    tetherTransform = closest ? &closest->GetTransform() : nullptr;
    indicatorGameObject = world.Find("Indicator");
    indicatorSphere = world.Find("IndicatorSphere");
    if (gos.empty()) Warn(world, body, "no object tagged \"Tether Points\"");
    if (!anchor) Warn(world, body, "no object named \"Anchor\"; hooking is off");
    if (!indicatorGameObject) Warn(world, body, "no object named \"Indicator\"");
    if (!indicatorSphere) Warn(world, body, "no object named \"IndicatorSphere\"");
    // The marker starts above the nearest point.
    if (tetherTransform && indicatorGameObject) {
        Vector3 t = tetherTransform->Position();
        indicatorGameObject->GetTransform().SetPosition({t.x, t.y + indicatorOffset, 0.0f});
    }
    // The connect sound is the body's own audio source; the tether line is its line renderer.
    connectSound = GetComponent<AudioSource>();
    soundplayed = false;
    lr = GetComponent<LineRenderer>();
}

void SwingController::FixedUpdate() {
    if (!rb) return;
    const Input& input = GetWorld().GetInput();
    Vector3 force =
        Vector3{input.GetAxis("Horizontal"), 0.0f, input.GetAxis("Vertical")} * moveSpeed;
    rb->AddForce(force, ForceMode::Force);
    // Tested at every physics step of the frame on purpose: a frame of two steps jumps twice.
    if (input.GetKeyDown(KeyCode::Space)) {
        rb->AddForce({0.0f, JUMP_IMPULSE, 0.0f}, ForceMode::Impulse);
    }
}

void SwingController::Update() {
    if (GetWorld().GetInput().GetMouseButton(0)) {
        DoSwingAction();
    } else {
        DoFallingAction();
    }
    if (lr) {
        lr->SetPosition(0, GetTransform().Position());
        if (anchor) lr->SetPosition(1, anchor->GetTransform().Position());
    }
}

GameObject* SwingController::FindClosestTetherPoint(
    const std::vector<Ref<GameObject>>& points) const {
    float bestDistance = std::numeric_limits<float>::infinity();
    if (&points == &gos && _gosPositions.Size() == gos.size()) {
        // The same point as the scan below (a destroyed point never wins), found in a grid.
        std::uint32_t best = _gosPositions.Nearest(GetTransform().Position());
        return best != PackedPositions::NONE ? gos[best].Get() : nullptr;
    }
    Vector3 p = GetTransform().Position();
    GameObject* best = nullptr;
    for (const Ref<GameObject>& ref : points) {
        GameObject* point = ref.Get();
        if (!point) continue;
        float d = (point->GetTransform().Position() - p).SqrMagnitude();
        if (d < bestDistance) {
            best = point;
            bestDistance = d;
        }
    }
    return best;
}

void SwingController::DoSwingAction() {
    World& world = GetWorld();
    Transform& body = GetTransform();
    // The body's up axis towards the point chosen while the button was up, hooked or not.
    if (tetherTransform) {
        Vector3 delta = tetherTransform->Position() - body.Position();
        float theta = std::atan2(delta.y, delta.x) * RAD_TO_DEG;
        body.SetRotation(Quaternion::AngleAxis(theta - 90.0f, DEPTH_AXIS));
    }
    if (!world.GetInput().GetMouseButtonDown(0)) return;

    // Only the frame of the press goes on: a fresh scan for the nearest point.
    GameObject* closest = FindClosestTetherPoint(gos);
    if (!closest) return;
    closestTether = closest->GetTransform().Position() - body.Position();
    // The markers go to the point of the last frame with the button up, hook or no hook.
    if (tetherTransform) {
        Vector3 t = tetherTransform->Position();
        if (indicatorGameObject) {
            indicatorGameObject->GetTransform().SetPosition(
                {t.x, t.y + indicatorPressedOffset, 0.0f});
        }
        if (indicatorSphere) indicatorSphere->GetTransform().SetPosition({t.x, t.y, 0.0f});
    }
    // The hook ray towards the nearest point sees every layer but the player's.
    int playerLayer = world.NameToLayer("Player");
    std::uint32_t mask = playerLayer >= 0 ? ~(1u << playerLayer) : ALL_LAYERS;
    RaycastHit hit;
    bool hitSomething =
        world.GetPhysics().Raycast(body.Position(), closestTether, maxTetherDistance, mask, hit);
    // A miss or an untagged object ends this press; no other point is tried.
    if (!hitSomething || !hit.gameObject->CompareTag("Tether Points")) return;
    if (!anchor || !rb) return;
    Rigidbody* anchorBody = anchor->GetComponent<Rigidbody>();
    if (!anchorBody) {
        Warn(world, GetGameObject(), "the \"Anchor\" has no Rigidbody; no hook");
        return;
    }
    // Hook on: the pivot moves to the hit, the body hangs from it and it from the world. The
    // joints take their connected anchor from the poses at the next step.
    anchor->GetTransform().SetPosition({hit.point.x, hit.point.y, 0.0f});
    anchor->GetTransform().SetRotation(Quaternion::Identity());
    joint = &GetGameObject().AddComponent<HingeJoint>();
    joint->axis = DEPTH_AXIS;
    joint->anchor = Vector3::Zero();
    joint->connectedBody = anchorBody;
    anchorJoint = &anchor->AddComponent<HingeJoint>();
    anchorJoint->axis = DEPTH_AXIS;
    anchorJoint->anchor = Vector3::Zero();
    anchorJoint->connectedBody = nullptr;
    // Show the tether and play the connect sound once per press.
    if (lr) lr->enabled = true;
    if (!soundplayed) {
        if (connectSound) connectSound->Play();
        soundplayed = true;
    }
}

void SwingController::DoFallingAction() {
    World& world = GetWorld();
    Transform& body = GetTransform();
    // The marker follows the nearest point; the sphere waits at its parking place.
    if (GameObject* closest = FindClosestTetherPoint(gos))
        tetherTransform = &closest->GetTransform();
    if (tetherTransform && indicatorGameObject) {
        Vector3 t = tetherTransform->Position();
        indicatorGameObject->GetTransform().SetPosition({t.x, t.y + indicatorOffset, 0.0f});
    }
    if (indicatorSphere) indicatorSphere->GetTransform().SetPosition(PARKED_SPHERE);
    // The body's x axis along its velocity; at rest it keeps its orientation.
    if (rb) {
        Vector3 v = rb->Velocity();
        if (v.SqrMagnitude() >= 1e-10f) {
            Vector3 direction = v.Normalized();
            float phi = std::atan2(direction.y, direction.x) * RAD_TO_DEG;
            body.SetRotation(Quaternion::AngleAxis(phi - 360.0f, DEPTH_AXIS));
        }
    }
    // Let go in the frame the button went up, after the marker and the turn.
    if (!world.GetInput().GetMouseButtonUp(0)) return;
    if (releaseSound) releaseSound->Play();
    soundplayed = false;
    // Dropped at once rather than at the end of the frame, so the trace reads the release.
    if (joint) world.Destroy(*joint);
    if (anchorJoint) world.Destroy(*anchorJoint);
    joint = nullptr;
    anchorJoint = nullptr;
    if (lr) lr->enabled = false;
}

std::string SwingController::TraceState() const {
    if (!GetWorld().GetInput().GetMouseButton(0)) return "free";
    return joint ? "hooked" : "pressed";
}

}  // namespace tether

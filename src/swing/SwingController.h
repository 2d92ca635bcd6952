#pragma once
// The player's body: pushed by the movement axes and the jump key at every physics step, hooked
// onto the nearest tether point with pointer button 0, swung on two hinges around the "Anchor"
// object while the button is held, and let go when it is released. The scene provides the body's
// rigid body, audio source and line renderer, and the objects named "Anchor", "Indicator" and
// "IndicatorSphere". The fields are the behaviour's whole state; only the controller writes the
// internal ones. Its references read as null once the engine has destroyed what they name, so
// the controller's own "is it there" checks also cover a point, marker or pivot destroyed
// during play. Main thread only.

#include <string>
#include <vector>

#include "platform/Audio.h"
#include "platform/PackedPositions.h"
#include "platform/Physics.h"
#include "platform/Render.h"
#include "platform/Scene.h"

namespace tether {

class SwingController : public Behaviour {
  public:
    Ref<Rigidbody> rb;                 // the body's own, taken at start-up
    Ref<GameObject> anchor;            // the swing pivot, named "Anchor"
    Ref<HingeJoint> joint;             // body to anchor, while hooked
    Ref<HingeJoint> anchorJoint;       // anchor to the world, while hooked
    float moveSpeed = 0.0f;            // force per unit of axis (N)
    std::vector<Ref<GameObject>> gos;  // the tether points, fixed at start-up
    Ref<GameObject> indicatorGameObject;
    Ref<GameObject> indicatorSphere;
    Ref<Transform> tetherTransform;       // the nearest tether point while the button is up
    Vector3 closestTether;                // body to nearest point at the last press
    float indicatorOffset = 0.5f;         // marker height above the point, button up
    float indicatorPressedOffset = 0.4f;  // marker height above the point from a press
    float maxTetherDistance = 0.0f;       // length of the hook ray
    Ref<AudioSource> connectSound;        // replaced by the body's own audio source at start-up
    Ref<AudioSource> releaseSound;
    bool soundplayed = false;  // the connect sound has played during this press
    Ref<LineRenderer> lr;

    void Start() override;
    void FixedUpdate() override;
    void Update() override;
    // "free" while the button is up, "hooked" while held on a joint, else "pressed".
    std::string TraceState() const override;

  private:
    friend struct SwingControllerAccess;  // tests and benchmarks

    // Points destroyed since start-up are passed over. The controller's own `gos` is scanned
    // through its packed positions; any other list point by point.
    GameObject* FindClosestTetherPoint(const std::vector<Ref<GameObject>>& points) const;
    void DoSwingAction();
    void DoFallingAction();

    // The world positions of `gos`, refreshed as the points move, and the grid that finds the
    // nearest: the search runs every frame over what may be thousands of points.
    mutable PackedPositions _gosPositions;
};

}  // namespace tether

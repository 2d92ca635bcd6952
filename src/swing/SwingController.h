#pragma once
// The player's body: pushed by the movement axes and the jump key at every physics step, hooked
// onto the nearest tether point with pointer button 0, swung on two hinges around the "Anchor"
// object while the button is held, and let go when it is released. The scene provides the body's
// rigid body, audio source and line renderer, and the objects named "Anchor", "Indicator" and
// "IndicatorSphere". The fields are the behaviour's whole state; only the controller writes the
// internal ones. Main thread only.

#include <string>
#include <vector>

#include "platform/Audio.h"
#include "platform/Physics.h"
#include "platform/Render.h"
#include "platform/Scene.h"

namespace tether {

class SwingController : public Behaviour {
  public:
    Rigidbody* rb = nullptr;            // the body's own, taken at start-up
    GameObject* anchor = nullptr;       // the swing pivot, named "Anchor"
    HingeJoint* joint = nullptr;        // body to anchor, while hooked
    HingeJoint* anchorJoint = nullptr;  // anchor to the world, while hooked
    float moveSpeed = 0.0f;             // force per unit of axis (N)
    std::vector<GameObject*> gos;       // the tether points, fixed at start-up
    GameObject* indicatorGameObject = nullptr;
    GameObject* indicatorSphere = nullptr;
    Transform* tetherTransform = nullptr;  // the nearest tether point while the button is up
    Vector3 closestTether;                 // body to nearest point at the last press
    float indicatorOffset = 0.5f;          // marker height above the point, button up
    float indicatorPressedOffset = 0.4f;   // marker height above the point from a press
    float maxTetherDistance = 0.0f;        // length of the hook ray
    AudioSource* connectSound = nullptr;   // replaced by the body's own audio source at start-up
    AudioSource* releaseSound = nullptr;
    bool soundplayed = false;  // the connect sound has played during this press
    LineRenderer* lr = nullptr;

    void Start() override;
    void FixedUpdate() override;
    void Update() override;
    // "free" while the button is up, "hooked" while held on a joint, else "pressed".
    std::string TraceState() const override;

  private:
    friend struct SwingControllerAccess;  // tests and benchmarks

    GameObject* FindClosestTetherPoint(const std::vector<GameObject*>& points) const;
    void DoSwingAction();
    void DoFallingAction();
};

}  // namespace tether

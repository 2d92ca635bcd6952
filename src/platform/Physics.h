#pragma once
// Rigid-body physics as components and a world service. Bodies and colliders mirror their
// object's transform both ways: moving the transform teleports the body before the next step,
// and each step writes the body's pose back to the transform. Main thread only.

#include <cstdint>
#include <memory>

#include "platform/Math.h"
#include "platform/Scene.h"

namespace tether {

class Rigidbody;
class PhysicsWorldImpl;
class PhysicsAccess;
struct ObjectRecord;
struct JointRecord;

enum class ForceMode {
    Force,           // mass-dependent, spread over the step (N)
    Acceleration,    // mass-independent, spread over the step
    Impulse,         // mass-dependent, at once (N s)
    VelocityChange,  // mass-independent, at once
};

// Bit flags of axes a body may not move or turn along.
enum RigidbodyConstraints : std::uint32_t {
    FREEZE_NONE = 0,
    FREEZE_POSITION_X = 1u << 1,
    FREEZE_POSITION_Y = 1u << 2,
    FREEZE_POSITION_Z = 1u << 3,
    FREEZE_ROTATION_X = 1u << 4,
    FREEZE_ROTATION_Y = 1u << 5,
    FREEZE_ROTATION_Z = 1u << 6,
};

// Collider and rigid-body settings change through setters, which tell the physics world; the
// world rebuilds what changed at the next step or ray cast and touches nothing else.
class Collider : public Component {
  public:
    ~Collider() override;
    bool IsTrigger() const { return _isTrigger; }
    void SetIsTrigger(bool isTrigger);
    Vector3 Center() const { return _center; }  // local offset of the shape
    void SetCenter(Vector3 center);

    void OnAttached() override;
    void OnDetached() override;
    void OnActiveChanged(bool active) override;
    void OnLayerChanged(int layer) override;

  protected:
    // The shape changed: the object's physics is rebuilt at the next step.
    void ShapeChanged();

  private:
    friend class PhysicsAccess;
    bool _isTrigger = false;
    Vector3 _center;
    ObjectRecord* _record = nullptr;  // the physics world's record of its object, when in one
};

class BoxCollider : public Collider {
  public:
    Vector3 Size() const { return _size; }  // full extents, local units
    void SetSize(Vector3 size);

  private:
    Vector3 _size = Vector3::One();
};

class SphereCollider : public Collider {
  public:
    float Radius() const { return _radius; }  // local units
    void SetRadius(float radius);

  private:
    float _radius = 0.5f;
};

class Rigidbody : public Component {
  public:
    ~Rigidbody() override;
    // Scene settings; changes after the body exists take effect at the next physics step.
    float Mass() const { return _mass; }  // kg
    void SetMass(float mass);
    float Drag() const { return _drag; }  // linear damping per second
    void SetDrag(float drag) { _drag = drag; }
    float AngularDrag() const { return _angularDrag; }  // angular damping per second
    void SetAngularDrag(float angularDrag) { _angularDrag = angularDrag; }
    bool UseGravity() const { return _useGravity; }
    void SetUseGravity(bool useGravity);
    bool IsKinematic() const { return _isKinematic; }
    void SetIsKinematic(bool isKinematic);
    std::uint32_t Constraints() const { return _constraints; }  // RigidbodyConstraints bits
    void SetConstraints(std::uint32_t constraints);

    Vector3 Velocity() const;
    void SetVelocity(Vector3 velocity);
    Vector3 AngularVelocity() const;  // radians per second
    void SetAngularVelocity(Vector3 velocity);
    // Local-space centre of mass; replaces the value derived from the colliders.
    Vector3 CenterOfMass() const { return _centerOfMass; }
    void SetCenterOfMass(Vector3 localPoint);
    Quaternion InertiaTensorRotation() const { return _inertiaRotation; }
    void SetInertiaTensorRotation(Quaternion rotation);
    void AddForce(Vector3 force, ForceMode mode = ForceMode::Force);
    Vector3 Position() const;
    Quaternion Rotation() const;

    void OnAttached() override;
    void OnDetached() override;
    void OnActiveChanged(bool active) override;
    void OnLayerChanged(int layer) override;

  private:
    friend class PhysicsWorldImpl;
    friend class PhysicsAccess;
    void Changed(bool rebuild);

    float _mass = 1.0f;
    float _drag = 0.0f;
    float _angularDrag = 0.05f;
    bool _useGravity = true;
    bool _isKinematic = false;
    std::uint32_t _constraints = FREEZE_NONE;
    Vector3 _centerOfMass;
    Quaternion _inertiaRotation;
    bool _centerOfMassSet = false;  // else derived from the colliders
    bool _inertiaRotationSet = false;
    // Held while the body is not in the physics world (before the first step, inactive).
    Vector3 _pendingVelocity;
    Vector3 _pendingAngularVelocity;
    Vector3 _pendingForce;
    ObjectRecord* _record = nullptr;  // the physics world's record of its object, when in one
};

// A hinge from this object's rigid body to a connected body, or to the world when none.
// The joint is made at the next physics step after it is added, from the poses at that moment.
class HingeJoint : public Component {
  public:
    ~HingeJoint() override;
    Vector3 axis = Vector3::Right();  // local to this body
    Vector3 anchor;                   // local point on this body
    Ref<Rigidbody> connectedBody;
    // When on, the connected anchor is taken so that both bodies keep their current poses.
    bool autoConfigureConnectedAnchor = true;
    Vector3 connectedAnchor;  // local to the connected body (world point when none)

    void OnAttached() override;
    void OnDetached() override;

  private:
    friend class PhysicsAccess;
    JointRecord* _record = nullptr;  // the physics world's record of it, when in one
};

struct RaycastHit {
    Vector3 point;
    Vector3 normal;
    float distance = 0.0f;
    Collider* collider = nullptr;
    GameObject* gameObject = nullptr;
};

class Physics {
  public:
    Physics();
    ~Physics();
    Physics(const Physics&) = delete;
    Physics& operator=(const Physics&) = delete;

    void SetGravity(Vector3 gravity);
    Vector3 Gravity() const;
    // Stops or restores collisions between objects on the two layers (0..31).
    void IgnoreLayerCollision(int layerA, int layerB, bool ignore = true);
    bool GetIgnoreLayerCollision(int layerA, int layerB) const;
    // First collider hit along the ray within maxDistance on a layer in layerMask. Trigger
    // colliders are hit too; a ray starting inside a collider does not hit that collider.
    bool Raycast(Vector3 origin, Vector3 direction, float maxDistance, std::uint32_t layerMask,
                 RaycastHit& hit);

  private:
    // The frame loop steps it, and the engine's physics reaches the Bullet side, through there.
    friend class PhysicsAccess;
    std::unique_ptr<PhysicsWorldImpl> _impl;
};

constexpr std::uint32_t ALL_LAYERS = 0xFFFFFFFFu;

}  // namespace tether

#pragma once
// The Bullet side of the physics service. Components register from OnAttached and leave from
// OnDetached (or their destructor); Bullet objects are built lazily at the next sync (a step or
// a ray cast), because the scene loader fills component fields after attaching them.
// Nothing is polled: component setters, layer changes and transform observers put a record on
// the list of changed ones, and a step visits that list and the dynamic bodies only.
//
// One record per scene object with physics components, each numbered in the order objects
// first registered, and joints in the order they were added: Bullet's results depend on the
// order in which bodies and constraints enter its world, so every pass goes in that order and
// never in a hash map's. Main thread only.

#include <btBulletDynamicsCommon.h>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/BlockPool.h"
#include "platform/Physics.h"

namespace tether {

class PhysicsWorldImpl;

// What a collider's Bullet shape was built from.
enum class ShapeKind { Box, Sphere, Other };

struct ColliderShapeKey {
    ShapeKind kind = ShapeKind::Other;
    Vector3 size;
    float radius = 0.0f;
    Vector3 center;
    bool isTrigger = false;
};

// A collider as built: what its shape was made from, the shape (shared with every collider of
// the same kind and size) and, without a body, its own static object.
struct BuiltPart {
    ColliderShapeKey key;
    btCollisionShape* shape = nullptr;
    PoolPtr<btCollisionObject> object;
};

// One Bullet shape for every collider of the same kind and size, as Bullet allows: a level's
// props are mostly copies of a few, and each having its own was a further allocation and free
// per prop. Counted by its users; it goes with the last.
class SharedShapes {
  public:
    SharedShapes() = default;
    SharedShapes(const SharedShapes&) = delete;
    SharedShapes& operator=(const SharedShapes&) = delete;

    btCollisionShape& Acquire(const ColliderShapeKey& key, Vector3 scale);
    void Release(btCollisionShape& shape);
    std::size_t Count() const { return _shapes.size(); }

  private:
    // Box half extents, or the sphere's radius in x: what the shape is made from.
    struct Size {
        ShapeKind kind = ShapeKind::Other;
        float x = 0.0f, y = 0.0f, z = 0.0f;
        bool operator==(const Size&) const = default;
    };
    struct SizeHash {
        std::size_t operator()(const Size& size) const;
    };
    struct Entry {
        std::unique_ptr<btCollisionShape> shape;
        std::size_t users = 0;
        Size size;
    };
    static Size SizeOf(const ColliderShapeKey& key, Vector3 scale);
    static std::unique_ptr<btCollisionShape> Make(const Size& size);
    std::unordered_map<Size, Entry, SizeHash> _shapes;
    Entry* _last = nullptr;  // the entry last handed out, while it has users
};

// What changed on an object since the last sync (bits).
enum RecordChange : std::uint8_t {
    CHANGE_REBUILD = 1u << 0,     // components, shapes, mass, activity: build it again
    CHANGE_POSE = 1u << 1,        // the transform or an ancestor moved: teleport
    CHANGE_BODY_FLAGS = 1u << 2,  // gravity or frozen axes
    CHANGE_LAYER = 1u << 3,
};

// Made from its world's pool of blocks, as are its lists.
struct ObjectRecord final : ITransformObserver {
    explicit ObjectRecord(BlockPool& pool)
        : colliders(PoolAllocator<Collider*>(pool)), parts(PoolAllocator<BuiltPart>(pool)) {}

    PhysicsWorldImpl* impl = nullptr;
    GameObject* object = nullptr;
    Rigidbody* rigidbody = nullptr;
    // Attach order; also child index (body) or static object index, since any change to the
    // list tears the built state down first.
    PoolVector<Collider*> colliders;
    std::uint64_t sequence = 0;  // registration order: the order of every pass over records
    std::size_t slot = 0;        // place in the world's list of records
    std::uint8_t changes = CHANGE_REBUILD;
    bool queued = false;     // in the world's list of changed records
    bool forgotten = false;  // left the world while queued: the list passes over it
    bool observing = false;  // registered with the object's transform
    int layer = 0;

    // Built state; empty while a rebuild is pending or the object is inactive.
    bool built = false;
    bool dynamic = false;  // in the world's list of dynamic bodies
    Vector3 builtScale;
    PoolVector<BuiltPart> parts;  // one per collider, in their order
    // Compound or empty shape of a body; null when the body uses its one collider's shape.
    std::unique_ptr<btCollisionShape> bodyShape;
    std::unique_ptr<btRigidBody> body;
    btTransform bodyFrame = btTransform::getIdentity();  // centre-of-mass frame in object space
    bool frameIsIdentity = true;                         // the body frame is the object's
    int centrePins = 0;  // world hinges holding the body at its centre of mass
    float builtMass = 0.0f;
    float solverMass = 0.0f;  // what Bullet has: more than builtMass while pinned at its centre
    btVector3 builtInertia{0, 0, 0};

    void OnTransformChanged(Transform& transform) override;
    void OnTransformDestroyed(Transform& transform) override;
};

struct JointRecord {
    PhysicsWorldImpl* impl = nullptr;
    HingeJoint* joint = nullptr;
    std::unique_ptr<btHingeConstraint> constraint;
    ObjectRecord* bodyRecord = nullptr;       // set while the constraint exists
    ObjectRecord* connectedRecord = nullptr;  // idem, null for the world
    bool configured = false;  // the connected anchor has been taken from the poses once
    bool broken = false;      // the connected body was destroyed
    bool pinsCentre = false;  // a world hinge at the body's centre: counted in centrePins
};

class PhysicsWorldImpl {
  public:
    PhysicsWorldImpl();
    ~PhysicsWorldImpl();
    PhysicsWorldImpl(const PhysicsWorldImpl&) = delete;
    PhysicsWorldImpl& operator=(const PhysicsWorldImpl&) = delete;

    // The world is going: what leaves from now on need not leave Bullet's broadphase one by
    // one, as the broadphase goes with the world.
    void BeginClosing();
    // A level unloads, and the roots given stay. When nothing with physics stays, the statics
    // that leave until EndLevelUnload stay in the broadphase, out of every query, and it is
    // emptied at once at the end instead of losing them one by one: the state it is left in is
    // the one the last of them leaving would have left.
    void BeginLevelUnload(const std::vector<GameObject*>& staying);
    void EndLevelUnload();

    void RegisterRigidbody(Rigidbody& rigidbody);
    void UnregisterRigidbody(Rigidbody& rigidbody);
    void RegisterCollider(Collider& collider);
    void UnregisterCollider(Collider& collider);
    void RegisterJoint(HingeJoint& joint);
    void UnregisterJoint(HingeJoint& joint);
    // The object went active or inactive: leave the world now, come back at the next sync.
    void ObjectActiveChanged(ObjectRecord& record, bool active);
    // Something of the record changed (RecordChange bits); handled at the next sync.
    void MarkChanged(ObjectRecord& record, std::uint8_t changes);
    // The transform of a record moved; ignored for bodies while their poses are written out.
    void TransformMoved(ObjectRecord& record);

    Vector3 Velocity(const Rigidbody& rigidbody) const;
    void SetVelocity(Rigidbody& rigidbody, Vector3 velocity);
    Vector3 AngularVelocity(const Rigidbody& rigidbody) const;
    void SetAngularVelocity(Rigidbody& rigidbody, Vector3 velocity);
    void AddForce(Rigidbody& rigidbody, Vector3 force, ForceMode mode);
    Vector3 Position(const Rigidbody& rigidbody) const;
    Quaternion Rotation(const Rigidbody& rigidbody) const;

    void SetGravity(Vector3 gravity);
    Vector3 Gravity() const;
    void IgnoreLayerCollision(int layerA, int layerB, bool ignore);
    bool GetIgnoreLayerCollision(int layerA, int layerB) const;
    bool LayersCollide(int layerA, int layerB) const;
    bool Raycast(Vector3 origin, Vector3 direction, float maxDistance, std::uint32_t layerMask,
                 RaycastHit& hit);
    void Step(float dt);

    // For tests and diagnostics.
    int ConstraintCount() const { return _dynamicsWorld->getNumConstraints(); }
    int CollisionObjectCount() const {
        return _dynamicsWorld->getNumCollisionObjects() + static_cast<int>(_staticCount);
    }
    btDiscreteDynamicsWorld& DynamicsWorld() { return *_dynamicsWorld; }
    std::size_t ShapeCount() const { return _shapes.Count(); }
    // Every Bullet object, the bodies in the world's list and the statics beside it.
    std::vector<btCollisionObject*> CollisionObjects() const;

  private:
    ObjectRecord& RecordFor(GameObject& object);
    void ForgetIfEmpty(ObjectRecord& record);
    // After a component left: queued for a rebuild, or forgotten once it has none.
    void ChangedOrForgotten(ObjectRecord& record);
    void SyncChanged();
    void SyncRecord(ObjectRecord& record);
    void Rebuild(ObjectRecord& record);
    void BuildBody(ObjectRecord& record, const btTransform& objectPose);
    void BuildStatics(ObjectRecord& record, const btTransform& objectPose);
    void Teardown(ObjectRecord& record, bool keepMotion);
    void Teleport(ObjectRecord& record);
    void ApplyBodyFlags(ObjectRecord& record);
    // Mass of the heaviest body hinged to this one.
    float HungMass(const ObjectRecord& record) const;
    void RemoveConstraintsOf(ObjectRecord& record);
    void RemoveConstraint(JointRecord& joint);
    void CreatePendingJoints();
    void CreateJoint(JointRecord& joint, ObjectRecord& bodyRecord, ObjectRecord* connectedRecord);
    void RefreshAllProxies();
    void AddStatic(btCollisionObject& object);
    void RemoveStatic(btCollisionObject& object);
    void InsertBulkStatics();
    void SyncOut();
    void AddDynamic(ObjectRecord& record);
    void RemoveDynamic(ObjectRecord& record);
    static ColliderShapeKey ShapeKeyOf(const Collider& collider);

    std::unique_ptr<btDefaultCollisionConfiguration> _configuration;
    std::unique_ptr<btCollisionDispatcher> _dispatcher;
    std::unique_ptr<btBroadphaseInterface> _broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> _solver;
    std::unique_ptr<btDiscreteDynamicsWorld> _dynamicsWorld;
    std::unique_ptr<btOverlapFilterCallback> _layerFilter;
    SharedShapes _shapes;  // before the records that use them

    BlockPool _pool;  // before everything made from it
    // Any order (a record leaves by swapping with the last); passes go in sequence order.
    std::vector<PoolPtr<ObjectRecord>> _records;
    // Forgotten while on the list of changed ones; freed once that list has been visited.
    std::vector<PoolPtr<ObjectRecord>> _forgotten;
    std::uint64_t _nextSequence = 0;
    std::vector<ObjectRecord*> _changed;  // records with changes, synced in sequence order
    // The changed records a sync is visiting; kept with its room, as most steps move a few.
    std::vector<ObjectRecord*> _syncing;
    std::size_t _goneUnqueued = 0;        // records forgotten since the last sync, not queued
    std::vector<ObjectRecord*> _dynamic;  // built non-kinematic bodies, in sequence order
    bool _writingPoses = false;           // SyncOut is moving the bodies' transforms
    // Statics are in the broadphase only; a sync of this many records adds its statics as one.
    static constexpr std::size_t BULK_RECORDS = 512;
    static constexpr int STATIC_GROUP = btBroadphaseProxy::StaticFilter;
    static constexpr int STATIC_MASK =
        btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter;
    std::size_t _staticCount = 0;
    bool _bulk = false;
    std::vector<btCollisionObject*> _bulkStatics;  // made in this sync, not yet in the broadphase
    bool _closing = false;
    bool _unloading = false;  // a level unloads and nothing with physics stays
    // Statics of records gone while closing or unloading, still in the broadphase, out of
    // every query.
    std::vector<PoolPtr<btCollisionObject>> _closed;
    std::vector<std::unique_ptr<JointRecord>> _joints;  // add order
    std::array<std::uint32_t, 32> _ignoreMask{};        // bit b of row a: layers a and b ignore
};

}  // namespace tether

#include "engine/physics/PhysicsWorldImpl.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <utility>

#include "engine/physics/PhysicsAccess.h"
#include "platform/World.h"

namespace tether {

namespace {

// Unity-style bodies never become static through a zero mass.
constexpr float MIN_MASS = 1e-7f;
// Longer rays lose too much precision in single-precision Bullet.
constexpr float RAY_LENGTH_LIMIT = 1e6f;
// Each step a swinging body drifts off its circle by (v dt)^2 / 2L, and the hinge takes back
// this share of the drift at the next: the rod stretches by drift / ERP, 0.39% on a 1 m rod
// at 90 degrees with 1.0 (0.6% and more at Bullet's 0.2). A full correction holds because
// the rope is one converged joint, the anchor being pinned at its centre.
constexpr btScalar HINGE_ERP = 1.0f;
// Radius of the ball whose inertia a body without colliders gets (m).
constexpr float COLLIDERLESS_RADIUS = 0.01f;
// A world hinge whose pivot is this close to the body's centre of mass pins the centre (m).
constexpr float CENTRE_PIN_TOLERANCE = 1e-4f;
// How much heavier than the heaviest body hinged to it a body pinned at its centre is for the
// solver; it does not move anyway.
constexpr float PINNED_MASS_RATIO = 10.0f;
// Bullet's default box margin, reduced for boxes thinner than twice this.
constexpr float BOX_MARGIN = 0.04f;

btVector3 ToBt(Vector3 v) {
    return {v.x, v.y, v.z};
}
btQuaternion ToBt(Quaternion q) {
    return {q.x, q.y, q.z, q.w};
}
Vector3 FromBt(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
Quaternion FromBt(const btQuaternion& q) {
    return {q.x(), q.y(), q.z(), q.w()};
}

Vector3 Scaled(Vector3 v, Vector3 scale) {
    return {v.x * scale.x, v.y * scale.y, v.z * scale.z};
}

btTransform ObjectPose(const Transform& transform) {
    return btTransform(ToBt(transform.Rotation()), ToBt(transform.Position()));
}

btTransform Offset(Vector3 localOffset) {
    return btTransform(btQuaternion::getIdentity(), ToBt(localOffset));
}

bool IsIdentity(const btTransform& transform) {
    return transform.getOrigin() == btVector3(0, 0, 0) &&
           transform.getBasis() == btMatrix3x3::getIdentity();
}

ObjectRecord* RecordOf(const btCollisionObject* object) {
    return static_cast<ObjectRecord*>(object->getUserPointer());
}

btVector3 FreeAxes(std::uint32_t constraints, std::uint32_t xFlag, std::uint32_t yFlag,
                   std::uint32_t zFlag) {
    return {(constraints & xFlag) ? 0.0f : 1.0f, (constraints & yFlag) ? 0.0f : 1.0f,
            (constraints & zFlag) ? 0.0f : 1.0f};
}

float Volume(const ColliderShapeKey& key, Vector3 scale) {
    if (key.kind == ShapeKind::Sphere) {
        float largest =
            std::max(std::fabs(scale.x), std::max(std::fabs(scale.y), std::fabs(scale.z)));
        float r = std::fabs(key.radius) * largest;
        return 4.0f / 3.0f * PI * r * r * r;
    }
    Vector3 size = Scaled(key.size, scale);
    return std::fabs(size.x * size.y * size.z);
}

// Pairs of objects whose layers ignore each other never reach the narrow phase.
class LayerFilter : public btOverlapFilterCallback {
  public:
    explicit LayerFilter(const PhysicsWorldImpl& impl) : _impl(impl) {}

    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
        bool groupsMatch = (a->m_collisionFilterGroup & b->m_collisionFilterMask) != 0 &&
                           (b->m_collisionFilterGroup & a->m_collisionFilterMask) != 0;
        if (!groupsMatch) return false;
        const ObjectRecord* first = RecordOf(static_cast<btCollisionObject*>(a->m_clientObject));
        const ObjectRecord* second = RecordOf(static_cast<btCollisionObject*>(b->m_clientObject));
        if (!first || !second) return true;
        if (first == second) return false;
        // A body without colliders has an empty placeholder shape and touches nothing.
        if (first->colliders.empty() || second->colliders.empty()) return false;
        return _impl.LayersCollide(first->layer, second->layer);
    }

  private:
    const PhysicsWorldImpl& _impl;
};

// Closest hit among objects on the masked layers; remembers which child of a body was hit.
class LayerRayCallback : public btCollisionWorld::ClosestRayResultCallback {
  public:
    LayerRayCallback(const btVector3& from, const btVector3& to, std::uint32_t layerMask)
        : ClosestRayResultCallback(from, to), _layerMask(layerMask) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const ObjectRecord* record =
            RecordOf(static_cast<btCollisionObject*>(proxy->m_clientObject));
        if (!record || record->colliders.empty()) return false;
        return ((_layerMask >> record->layer) & 1u) != 0;
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result,
                             bool normalInWorldSpace) override {
        // Compound shapes report the child index as the triangle index.
        childIndex = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : -1;
        return ClosestRayResultCallback::addSingleResult(result, normalInWorldSpace);
    }

    int childIndex = -1;

  private:
    std::uint32_t _layerMask;
};

}  // namespace

// ---- Shared shapes ----

std::size_t SharedShapes::SizeHash::operator()(const Size& size) const {
    // 0 and -0 are the same size and must hash alike.
    auto bits = [](float value) { return std::hash<float>{}(value == 0.0f ? 0.0f : value); };
    std::size_t hash = static_cast<std::size_t>(size.kind);
    for (float value : {size.x, size.y, size.z}) hash = hash * 1000003u ^ bits(value);
    return hash;
}

SharedShapes::Size SharedShapes::SizeOf(const ColliderShapeKey& key, Vector3 scale) {
    Vector3 absScale{std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)};
    if (key.kind == ShapeKind::Sphere) {
        float largest = std::max(absScale.x, std::max(absScale.y, absScale.z));
        return {ShapeKind::Sphere, std::fabs(key.radius) * largest};
    }
    Vector3 half = Scaled(key.size, absScale) * 0.5f;
    return {ShapeKind::Box, std::fabs(half.x), std::fabs(half.y), std::fabs(half.z)};
}

std::unique_ptr<btCollisionShape> SharedShapes::Make(const Size& size) {
    if (size.kind == ShapeKind::Sphere) return std::make_unique<btSphereShape>(size.x);
    auto box = std::make_unique<btBoxShape>(btVector3(size.x, size.y, size.z));
    float thinnest = std::min(size.x, std::min(size.y, size.z));
    if (thinnest < 2.0f * BOX_MARGIN) box->setMargin(thinnest * 0.5f);
    return box;
}

btCollisionShape& SharedShapes::Acquire(const ColliderShapeKey& key, Vector3 scale) {
    Size size = SizeOf(key, scale);
    // A size that is not equal to itself (NaN) would never be found again: its own shape.
    if (!(size == size)) {
        std::unique_ptr<btCollisionShape> made = Make(size);
        made->setUserPointer(nullptr);
        return *made.release();
    }
    // A level's props mostly come one size after another: the last shape handed out first.
    if (_last && _last->size == size) {
        ++_last->users;
        return *_last->shape;
    }
    auto [at, added] = _shapes.try_emplace(size);
    Entry& entry = at->second;
    _last = &entry;
    if (added) {
        entry.shape = Make(size);
        entry.shape->setUserPointer(&entry);
        entry.size = size;
    }
    ++entry.users;
    return *entry.shape;
}

void SharedShapes::Release(btCollisionShape& shape) {
    auto* entry = static_cast<Entry*>(shape.getUserPointer());
    if (!entry) {
        delete &shape;
        return;
    }
    if (--entry->users > 0) return;
    if (_last == entry) _last = nullptr;
    _shapes.erase(entry->size);
}

PhysicsWorldImpl::PhysicsWorldImpl() {
    _configuration = std::make_unique<btDefaultCollisionConfiguration>();
    _dispatcher = std::make_unique<btCollisionDispatcher>(_configuration.get());
    _broadphase = std::make_unique<btDbvtBroadphase>();  // InsertBulkStatics relies on its kind
    _solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    _dynamicsWorld = std::make_unique<btDiscreteDynamicsWorld>(_dispatcher.get(), _broadphase.get(),
                                                               _solver.get(), _configuration.get());
    _layerFilter = std::make_unique<LayerFilter>(*this);
    _broadphase->getOverlappingPairCache()->setOverlapFilterCallback(_layerFilter.get());
    _dynamicsWorld->setForceUpdateAllAabbs(false);
    // Bullet's default 10 iterations: with the swing's anchor pinned at its centre the rope
    // converges in a few, and 20 left it as stretched (7% at 1:100) while costing every contact.
    _dynamicsWorld->getSolverInfo().m_numIterations = 10;
    _dynamicsWorld->setGravity(btVector3(0.0f, -9.81f, 0.0f));
}

PhysicsWorldImpl::~PhysicsWorldImpl() {
    for (auto& joint : _joints) {
        RemoveConstraint(*joint);
        PhysicsAccess::SetRecord(*joint->joint, nullptr);
    }
    for (auto& record : _records) {
        Teardown(*record, false);
        if (record->rigidbody) PhysicsAccess::SetRecord(*record->rigidbody, nullptr);
        for (Collider* collider : record->colliders) PhysicsAccess::SetRecord(*collider, nullptr);
        // An object still there has its transform, and so is still observed.
        if (record->observing) {
            record->object->GetTransform().RemoveObserver(*record);
            record->object->_physicsRecord = nullptr;
        }
    }
    _joints.clear();
    _records.clear();
    if (!_closed.empty()) {
        // Pairs with the statics left in place give back their algorithms, and their proxies
        // go with them; the trees' nodes go with the broadphase.
        btOverlappingPairCache& pairs = *_broadphase->getOverlappingPairCache();
        btBroadphasePairArray& array = pairs.getOverlappingPairArray();
        for (int i = 0; i < array.size(); ++i)
            pairs.cleanOverlappingPair(array[i], _dispatcher.get());
        for (auto& object : _closed) {
            btAlignedFree(object->getBroadphaseHandle());
            object->setBroadphaseHandle(nullptr);
        }
        _closed.clear();
    }
    _dynamicsWorld.reset();
    _solver.reset();
    _broadphase.reset();
    _dispatcher.reset();
    _configuration.reset();
    _layerFilter.reset();
}

void PhysicsWorldImpl::BeginClosing() {
    _closing = true;
    _closed.reserve(_staticCount);
}

namespace {
bool AnyWithPhysics(Transform& transform) {
    if (PhysicsAccess::Record(transform.GetGameObject())) return true;
    for (Transform* child : transform.Children()) {
        if (AnyWithPhysics(*child)) return true;
    }
    return false;
}
}  // namespace

void PhysicsWorldImpl::BeginLevelUnload(const std::vector<GameObject*>& staying) {
    if (_closing) return;
    for (GameObject* root : staying) {
        if (AnyWithPhysics(root->GetTransform())) return;
    }
    _unloading = true;
    _closed.reserve(_staticCount);
}

void PhysicsWorldImpl::EndLevelUnload() {
    if (!std::exchange(_unloading, false) || _closed.empty()) return;
    auto& broadphase = static_cast<btDbvtBroadphase&>(*_broadphase);
    if (CollisionObjectCount() == 0 && broadphase.m_paircache->getNumOverlappingPairs() == 0) {
        // Every leaf left is one of these: the trees go at once, and the broadphase forgets
        // its history as it does whenever the world empties.
        for (auto& object : _closed) {
            btAlignedFree(object->getBroadphaseHandle());
            object->setBroadphaseHandle(nullptr);
        }
        for (btDbvt& tree : broadphase.m_sets) {
            tree.clear();
            tree.m_leaves = 0;  // which clear leaves as it was
        }
        _broadphase->resetPool(_dispatcher.get());
    } else {
        // Something came during the unload: they leave one by one, in the order they went.
        for (auto& object : _closed) {
            ++_staticCount;
            RemoveStatic(*object);
        }
    }
    _closed.clear();
}

// ---- Registration ----

ObjectRecord& PhysicsWorldImpl::RecordFor(GameObject& object) {
    if (object._physicsRecord) return *object._physicsRecord;
    PoolPtr<ObjectRecord> record = MakePooled<ObjectRecord>(_pool, _pool);
    record->impl = this;
    record->object = &object;
    record->sequence = _nextSequence++;
    object.GetTransform().AddObserver(*record);
    record->observing = true;
    ObjectRecord& ref = *record;
    ref.slot = _records.size();
    _records.push_back(std::move(record));
    object._physicsRecord = &ref;
    return ref;
}

void PhysicsWorldImpl::ForgetIfEmpty(ObjectRecord& record) {
    if (record.rigidbody || !record.colliders.empty()) return;
    if (record.observing) record.object->GetTransform().RemoveObserver(record);
    RemoveDynamic(record);
    record.object->_physicsRecord = nullptr;
    std::size_t slot = record.slot;
    PoolPtr<ObjectRecord> owned = std::move(_records[slot]);
    if (slot + 1 != _records.size()) {
        _records[slot] = std::move(_records.back());
        _records[slot]->slot = slot;
    }
    _records.pop_back();
    // The list of changed records is visited in order; it skips this one rather than being
    // searched for it.
    if (record.queued) {
        record.forgotten = true;
        _forgotten.push_back(std::move(owned));
    }
}

void PhysicsWorldImpl::RegisterRigidbody(Rigidbody& rigidbody) {
    ObjectRecord& record = RecordFor(rigidbody.GetGameObject());
    // One body per object; a second Rigidbody stays out of the world.
    if (record.rigidbody) return;
    Teardown(record, true);
    record.rigidbody = &rigidbody;
    PhysicsAccess::SetRecord(rigidbody, &record);
    MarkChanged(record, CHANGE_REBUILD);
}

void PhysicsWorldImpl::UnregisterRigidbody(Rigidbody& rigidbody) {
    auto* record = PhysicsAccess::Record(rigidbody);
    if (!record) return;
    Teardown(*record, false);
    // Joints hanging on this body lose it for good rather than pinning to the world.
    for (auto& joint : _joints) {
        if (joint->joint->connectedBody == &rigidbody) {
            joint->joint->connectedBody = nullptr;
            joint->broken = true;
        }
    }
    record->rigidbody = nullptr;
    PhysicsAccess::SetRecord(rigidbody, nullptr);
    ChangedOrForgotten(*record);
}

void PhysicsWorldImpl::RegisterCollider(Collider& collider) {
    ObjectRecord& record = RecordFor(collider.GetGameObject());
    Teardown(record, true);
    record.colliders.push_back(&collider);
    PhysicsAccess::SetRecord(collider, &record);
    MarkChanged(record, CHANGE_REBUILD);
}

void PhysicsWorldImpl::UnregisterCollider(Collider& collider) {
    auto* record = PhysicsAccess::Record(collider);
    if (!record) return;
    auto& colliders = record->colliders;
    if (_closing) {
        // The world goes: the record and what it built stay until it does, and go with the
        // others in one pass; meanwhile a record without colliders is out of every query. Its
        // transform tells it when it goes, and a new object has no record, whatever its address.
        colliders.erase(std::remove(colliders.begin(), colliders.end(), &collider),
                        colliders.end());
        PhysicsAccess::SetRecord(collider, nullptr);
        return;
    }
    Teardown(*record, true);
    colliders.erase(std::remove(colliders.begin(), colliders.end(), &collider), colliders.end());
    PhysicsAccess::SetRecord(collider, nullptr);
    ChangedOrForgotten(*record);
}

void PhysicsWorldImpl::ChangedOrForgotten(ObjectRecord& record) {
    if (record.rigidbody || !record.colliders.empty()) {
        MarkChanged(record, CHANGE_REBUILD);
        return;
    }
    // A record that goes is freed now rather than queued to be skipped; the next sync still
    // counts it, as the size of a sync decides how its statics are added.
    if (!record.queued) ++_goneUnqueued;
    ForgetIfEmpty(record);
}

void PhysicsWorldImpl::RegisterJoint(HingeJoint& joint) {
    auto record = std::make_unique<JointRecord>();
    record->impl = this;
    record->joint = &joint;
    PhysicsAccess::SetRecord(joint, record.get());
    _joints.push_back(std::move(record));
}

void PhysicsWorldImpl::UnregisterJoint(HingeJoint& joint) {
    auto* record = PhysicsAccess::Record(joint);
    if (!record) return;
    RemoveConstraint(*record);
    PhysicsAccess::SetRecord(joint, nullptr);
    auto it = std::find_if(_joints.begin(), _joints.end(),
                           [&](const auto& owned) { return owned.get() == record; });
    if (it != _joints.end()) _joints.erase(it);
}

void PhysicsWorldImpl::ObjectActiveChanged(ObjectRecord& record, bool active) {
    if (!active) Teardown(record, true);
    MarkChanged(record, CHANGE_REBUILD);
}

void PhysicsWorldImpl::MarkChanged(ObjectRecord& record, std::uint8_t changes) {
    record.changes |= changes;
    if (record.queued) return;
    record.queued = true;
    _changed.push_back(&record);
}

void PhysicsWorldImpl::TransformMoved(ObjectRecord& record) {
    // A body written out by the step is where Bullet has it, and so is a body whose parent
    // was written out before it: neither is teleported.
    if (_writingPoses && record.body) return;
    MarkChanged(record, CHANGE_POSE);
}

void ObjectRecord::OnTransformChanged(Transform& /*transform*/) {
    impl->TransformMoved(*this);
}

void ObjectRecord::OnTransformDestroyed(Transform& /*transform*/) {
    observing = false;
}

// ---- Building and tearing down ----

ColliderShapeKey PhysicsWorldImpl::ShapeKeyOf(const Collider& collider) {
    ColliderShapeKey key;
    key.center = collider.Center();
    key.isTrigger = collider.IsTrigger();
    // The engine's own two by their exact type first: a cast searches the hierarchy, twice for
    // a box, at every collider a level builds.
    const std::type_info& type = typeid(collider);
    if (type == typeid(BoxCollider)) {
        key.kind = ShapeKind::Box;
        key.size = static_cast<const BoxCollider&>(collider).Size();
    } else if (type == typeid(SphereCollider)) {
        key.kind = ShapeKind::Sphere;
        key.radius = static_cast<const SphereCollider&>(collider).Radius();
    } else if (const auto* sphere = dynamic_cast<const SphereCollider*>(&collider)) {
        key.kind = ShapeKind::Sphere;
        key.radius = sphere->Radius();
    } else if (const auto* box = dynamic_cast<const BoxCollider*>(&collider)) {
        key.kind = ShapeKind::Box;
        key.size = box->Size();
    }
    return key;
}

void PhysicsWorldImpl::Rebuild(ObjectRecord& record) {
    Teardown(record, true);
    if (!record.object->ActiveInHierarchy()) return;
    if (record.colliders.empty() && !record.rigidbody) return;

    Transform& transform = record.object->GetTransform();
    record.layer = record.object->Layer();
    record.builtScale = transform.LossyScale();
    record.parts.resize(record.colliders.size());
    for (std::size_t i = 0; i < record.colliders.size(); ++i) {
        BuiltPart& part = record.parts[i];
        part.key = ShapeKeyOf(*record.colliders[i]);
        part.shape = &_shapes.Acquire(part.key, record.builtScale);
    }
    btTransform pose = ObjectPose(transform);
    if (record.rigidbody) {
        BuildBody(record, pose);
    } else {
        BuildStatics(record, pose);
    }
    record.built = true;
}

void PhysicsWorldImpl::BuildBody(ObjectRecord& record, const btTransform& objectPose) {
    Rigidbody& rigidbody = *record.rigidbody;
    float mass = std::max(rigidbody._mass, MIN_MASS);
    btTransform principal = btTransform::getIdentity();
    // A body without colliders turns like a small ball: the swing's anchor is one, and its
    // inertia would slow the pendulum it pivots (by I / 2mL^2; 0.02% for a 1 m rod and an
    // anchor ten times the body's mass).
    float pointInertia = 0.4f * mass * COLLIDERLESS_RADIUS * COLLIDERLESS_RADIUS;
    btVector3 inertia(pointInertia, pointInertia, pointInertia);
    btCompoundShape* compound = nullptr;
    if (record.parts.empty()) {
        record.bodyShape = std::make_unique<btEmptyShape>();
    } else {
        auto owned = std::make_unique<btCompoundShape>();
        compound = owned.get();
        std::vector<btScalar> masses;
        float totalVolume = 0.0f;
        for (const BuiltPart& part : record.parts) {
            Vector3 center = Scaled(part.key.center, record.builtScale);
            compound->addChildShape(Offset(center), part.shape);
            float volume = Volume(part.key, record.builtScale);
            masses.push_back(volume);
            totalVolume += volume;
        }
        for (btScalar& share : masses) {
            share = totalVolume > 0.0f ? mass * share / totalVolume
                                       : mass / static_cast<float>(masses.size());
        }
        compound->calculatePrincipalAxisTransform(masses.data(), principal, inertia);
        record.bodyShape = std::move(owned);
    }

    btTransform frame = principal;
    if (rigidbody._centerOfMassSet) {
        frame.setOrigin(ToBt(rigidbody._centerOfMass));
    } else {
        rigidbody._centerOfMass = FromBt(principal.getOrigin());
    }
    if (rigidbody._inertiaRotationSet) {
        frame.setRotation(ToBt(rigidbody._inertiaRotation));
    } else {
        rigidbody._inertiaRotation = FromBt(principal.getRotation());
    }
    record.bodyFrame = frame;
    record.frameIsIdentity = IsIdentity(frame);
    btCollisionShape* shape = record.bodyShape.get();
    if (compound) {
        btTransform toBody = frame.inverse();
        int children = compound->getNumChildShapes();
        for (int i = 0; i < children; ++i) {
            Vector3 center =
                Scaled(record.parts[static_cast<std::size_t>(i)].key.center, record.builtScale);
            compound->updateChildTransform(i, toBody * Offset(center), i + 1 == children);
        }
        // A lone collider sitting on the body frame needs no compound around it: Bullet's
        // compound pair test costs more than the shape's own.
        if (children == 1 && IsIdentity(compound->getChildTransform(0))) {
            record.bodyShape.reset();
            shape = record.parts.front().shape;
        }
    }

    bool kinematic = rigidbody._isKinematic;
    btRigidBody::btRigidBodyConstructionInfo info(kinematic ? 0.0f : mass, nullptr, shape,
                                                  kinematic ? btVector3(0, 0, 0) : inertia);
    info.m_startWorldTransform = objectPose * frame;
    record.body = std::make_unique<btRigidBody>(info);
    record.builtMass = info.m_mass;
    record.builtInertia = info.m_localInertia;
    record.solverMass = info.m_mass;
    btRigidBody& body = *record.body;
    body.setUserPointer(&record);
    body.setUserIndex(-1);
    int flags = body.getCollisionFlags();
    if (kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    bool allTriggers = !record.parts.empty() &&
                       std::all_of(record.parts.begin(), record.parts.end(),
                                   [](const BuiltPart& part) { return part.key.isTrigger; });
    if (allTriggers) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    body.setCollisionFlags(flags);
    // Sleeping bodies ignore forces until woken; the worlds here are small enough to stay awake.
    body.setActivationState(DISABLE_DEACTIVATION);
    _dynamicsWorld->addRigidBody(&body);
    ApplyBodyFlags(record);

    if (!kinematic) {
        body.setLinearVelocity(ToBt(rigidbody._pendingVelocity) * body.getLinearFactor());
        body.setAngularVelocity(ToBt(rigidbody._pendingAngularVelocity) * body.getAngularFactor());
        body.applyCentralForce(ToBt(rigidbody._pendingForce));
    }
    rigidbody._pendingVelocity = {};
    rigidbody._pendingAngularVelocity = {};
    rigidbody._pendingForce = {};
    if (!kinematic) AddDynamic(record);
}

void PhysicsWorldImpl::BuildStatics(ObjectRecord& record, const btTransform& objectPose) {
    for (std::size_t i = 0; i < record.parts.size(); ++i) {
        BuiltPart& part = record.parts[i];
        PoolPtr<btCollisionObject> object = MakePooled<btCollisionObject>(_pool);
        object->setCollisionShape(part.shape);
        Vector3 center = Scaled(part.key.center, record.builtScale);
        object->setWorldTransform(objectPose * Offset(center));
        object->setUserPointer(&record);
        object->setUserIndex(static_cast<int>(i));
        // Bullet refreshes the bounds of every awake object at each step; static ones only
        // move through Teleport, which refreshes them itself.
        object->setActivationState(ISLAND_SLEEPING);
        if (part.key.isTrigger) {
            object->setCollisionFlags(object->getCollisionFlags() |
                                      btCollisionObject::CF_NO_CONTACT_RESPONSE);
        }
        AddStatic(*object);
        part.object = std::move(object);
    }
}

void PhysicsWorldImpl::ApplyBodyFlags(ObjectRecord& record) {
    Rigidbody& rigidbody = *record.rigidbody;
    btRigidBody& body = *record.body;
    std::uint32_t constraints = rigidbody._constraints;
    btVector3 linear =
        FreeAxes(constraints, FREEZE_POSITION_X, FREEZE_POSITION_Y, FREEZE_POSITION_Z);
    btVector3 angular =
        FreeAxes(constraints, FREEZE_ROTATION_X, FREEZE_ROTATION_Y, FREEZE_ROTATION_Z);
    // A body pinned to the world at its centre cannot move, only turn. Saying so outright keeps
    // a light pinned anchor from yielding to the heavy body that hangs on it, which iterations
    // undo only slowly (the rope stretched by 7% at 1:100). Bullet's joint rows ignore the
    // linear factor, so the solver also sees it heavier than what hangs on it; a zero mass
    // would make it the world's fixed body, which cannot turn, and a far larger one loses
    // the hinge to rounding.
    bool pinned = record.centrePins > 0 && !rigidbody._isKinematic;
    float solverMass = record.builtMass;
    if (pinned) {
        linear = btVector3(0, 0, 0);
        solverMass = std::max(solverMass, PINNED_MASS_RATIO * HungMass(record));
    }
    if (!rigidbody._isKinematic && solverMass != record.solverMass) {
        body.setMassProps(solverMass, record.builtInertia);
        body.updateInertiaTensor();
        record.solverMass = solverMass;
    }
    body.setLinearFactor(linear);
    body.setAngularFactor(angular);
    body.setLinearVelocity(body.getLinearVelocity() * linear);
    body.setAngularVelocity(body.getAngularVelocity() * angular);
    if (rigidbody._useGravity) {
        body.setFlags(body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        body.setGravity(_dynamicsWorld->getGravity());
    } else {
        body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body.setGravity(btVector3(0, 0, 0));
    }
}

float PhysicsWorldImpl::HungMass(const ObjectRecord& record) const {
    float heaviest = 0.0f;
    for (const auto& joint : _joints) {
        if (joint->constraint && joint->connectedRecord == &record && joint->bodyRecord->body)
            heaviest = std::max(heaviest, joint->bodyRecord->builtMass);
    }
    return heaviest;
}

void PhysicsWorldImpl::Teardown(ObjectRecord& record, bool keepMotion) {
    RemoveConstraintsOf(record);
    if (record.body) {
        Rigidbody* rigidbody = record.rigidbody;
        if (keepMotion && rigidbody && !rigidbody->_isKinematic) {
            rigidbody->_pendingVelocity = FromBt(record.body->getLinearVelocity());
            rigidbody->_pendingAngularVelocity = FromBt(record.body->getAngularVelocity());
            rigidbody->_pendingForce = FromBt(record.body->getTotalForce());
        }
        _dynamicsWorld->removeRigidBody(record.body.get());
        record.body.reset();
        RemoveDynamic(record);
    }
    if (_closing || _unloading) {
        // The world or the level goes: the statics stay in the broadphase, out of every query,
        // until it goes or is emptied too, rather than each leaving its tree and pair cache one
        // by one.
        for (BuiltPart& part : record.parts) {
            if (!part.object) continue;
            --_staticCount;
            part.object->setUserPointer(nullptr);
            _closed.push_back(std::move(part.object));
        }
    } else {
        for (BuiltPart& part : record.parts) {
            if (part.object) RemoveStatic(*part.object);
        }
    }
    // The broadphase finds pairs in an order shaped by its history; an empty world forgets it,
    // so that a scene built again (a level reload) plays as it did the first time.
    if (CollisionObjectCount() == 0) _broadphase->resetPool(_dispatcher.get());
    record.bodyShape.reset();
    for (BuiltPart& part : record.parts) {
        part.object.reset();
        _shapes.Release(*part.shape);
    }
    record.parts.clear();
    record.built = false;
}

void PhysicsWorldImpl::RemoveConstraintsOf(ObjectRecord& record) {
    for (auto& joint : _joints) {
        if (joint->constraint &&
            (joint->bodyRecord == &record || joint->connectedRecord == &record)) {
            RemoveConstraint(*joint);
        }
    }
}

void PhysicsWorldImpl::RemoveConstraint(JointRecord& joint) {
    if (!joint.constraint) return;
    if (joint.pinsCentre) {
        joint.pinsCentre = false;
        if (--joint.bodyRecord->centrePins == 0 && joint.bodyRecord->body)
            ApplyBodyFlags(*joint.bodyRecord);
    }
    _dynamicsWorld->removeConstraint(joint.constraint.get());
    joint.constraint.reset();
    ObjectRecord* connected = joint.connectedRecord;
    joint.bodyRecord = nullptr;
    joint.connectedRecord = nullptr;
    if (connected && connected->centrePins > 0 && connected->body) ApplyBodyFlags(*connected);
}

// ---- Syncing with the transforms ----

void PhysicsWorldImpl::SyncChanged() {
    // In registration order, as a full pass would: the order bodies enter Bullet's world
    // shapes its results.
    std::size_t gone = std::exchange(_goneUnqueued, 0);
    while (!_changed.empty() || gone > 0) {
        _syncing.swap(_changed);
        // A level's records are mostly changed in the order they came.
        auto bySequence = [](const ObjectRecord* a, const ObjectRecord* b) {
            return a->sequence < b->sequence;
        };
        if (!std::is_sorted(_syncing.begin(), _syncing.end(), bySequence))
            std::sort(_syncing.begin(), _syncing.end(), bySequence);
        _bulk = _syncing.size() + std::exchange(gone, 0) >= BULK_RECORDS;
        for (ObjectRecord* record : _syncing) {
            record->queued = false;
            if (!record->forgotten) SyncRecord(*record);
        }
        _syncing.clear();
        if (_bulk) InsertBulkStatics();
        _bulk = false;
    }
    _forgotten.clear();
}

void PhysicsWorldImpl::SyncRecord(ObjectRecord& record) {
    std::uint8_t changes = record.changes;
    record.changes = 0;
    if ((changes & CHANGE_REBUILD) || !record.built) {
        if (changes & CHANGE_REBUILD) Rebuild(record);
        return;
    }
    if (changes & CHANGE_POSE) {
        if (!(record.object->GetTransform().LossyScale() == record.builtScale)) {
            Rebuild(record);
            return;
        }
        Teleport(record);
    }
    if ((changes & CHANGE_BODY_FLAGS) && record.body) ApplyBodyFlags(record);
    if ((changes & CHANGE_LAYER) && record.object->Layer() != record.layer) {
        record.layer = record.object->Layer();
        if (record.body) _dynamicsWorld->refreshBroadphaseProxy(record.body.get());
        for (BuiltPart& part : record.parts) {
            if (part.object) _dynamicsWorld->refreshBroadphaseProxy(part.object.get());
        }
    }
}

void PhysicsWorldImpl::AddDynamic(ObjectRecord& record) {
    if (record.dynamic) return;
    auto at = std::upper_bound(_dynamic.begin(), _dynamic.end(), record.sequence,
                               [](std::uint64_t sequence, const ObjectRecord* other) {
                                   return sequence < other->sequence;
                               });
    _dynamic.insert(at, &record);
    record.dynamic = true;
}

void PhysicsWorldImpl::RemoveDynamic(ObjectRecord& record) {
    if (!record.dynamic) return;
    auto at = std::lower_bound(_dynamic.begin(), _dynamic.end(), record.sequence,
                               [](const ObjectRecord* other, std::uint64_t sequence) {
                                   return other->sequence < sequence;
                               });
    if (at != _dynamic.end() && *at == &record) _dynamic.erase(at);
    record.dynamic = false;
}

void PhysicsWorldImpl::Teleport(ObjectRecord& record) {
    Transform& transform = record.object->GetTransform();
    btTransform pose = ObjectPose(transform);
    if (record.body) {
        btTransform bodyPose = pose * record.bodyFrame;
        record.body->setWorldTransform(bodyPose);
        // A kinematic body keeps its previous pose here so that Bullet derives its velocity.
        if (!record.rigidbody->_isKinematic) record.body->setInterpolationWorldTransform(bodyPose);
        _dynamicsWorld->updateSingleAabb(record.body.get());
    }
    for (BuiltPart& part : record.parts) {
        if (!part.object) continue;
        Vector3 center = Scaled(part.key.center, record.builtScale);
        part.object->setWorldTransform(pose * Offset(center));
        _dynamicsWorld->updateSingleAabb(part.object.get());
    }
}

void PhysicsWorldImpl::SyncOut() {
    _writingPoses = true;
    for (ObjectRecord* record : _dynamic) {
        const btTransform& bodyPose = record->body->getWorldTransform();
        // Most bodies turn about their own origin: their pose needs no product.
        btTransform pose =
            record->frameIsIdentity ? bodyPose : bodyPose * record->bodyFrame.inverse();
        record->object->GetTransform().SetPositionAndRotation(FromBt(pose.getOrigin()),
                                                              FromBt(pose.getRotation()));
    }
    _writingPoses = false;
}

// ---- Static objects ----
//
// Static colliders go to the broadphase only, never to the collision world's list of objects:
// each step walks that list (bounds, islands, kinematic state), so a list of everything would
// make a frame cost every prop of the level although none moves. Bullet finds their pairs and
// ray hits through the broadphase alone, and treats any object that is not a rigid body as
// fixed; the order of the bodies in the list, which shapes the results, is the same.

namespace {

btDbvtNode* NewNode() {
    // As the tree makes its nodes, so that it frees them as its own.
    auto* node = new (btAlignedAlloc(sizeof(btDbvtNode), 16)) btDbvtNode();
    node->parent = nullptr;
    node->childs[0] = nullptr;
    node->childs[1] = nullptr;
    return node;
}

// A leaf's centre and its place in the list of leaves, in 16 bytes: the build reads and moves
// them at every level, and reading the centres through the leaves, scattered over the heap,
// was most of the build's time.
struct TreeItem {
    float centre[3];
    std::uint32_t leaf;
};

struct TreeLeaves {
    std::vector<TreeItem> items;
    std::vector<btDbvtNode*> nodes;

    void Add(btDbvtNode* leaf, const btVector3& centre) {
        items.push_back(
            {{centre.x(), centre.y(), centre.z()}, static_cast<std::uint32_t>(nodes.size())});
        nodes.push_back(leaf);
    }
};

// The leaves of a tree, its inner nodes freed.
void TakeLeaves(btDbvtNode* node, TreeLeaves& leaves) {
    if (node->isleaf()) {
        leaves.Add(node, node->volume.Center());
        return;
    }
    TakeLeaves(node->childs[0], leaves);
    TakeLeaves(node->childs[1], leaves);
    btAlignedFree(node);
}

// A balanced tree over items[begin, end), split at the median of the longest axis of their
// centres, in place: Bullet's own top-down build allocates at every level, and was most of
// the build of a level of 100,000 props. The bounds are taken as btVector3's setMin and
// setMax take them.
btDbvtNode* BuildTree(TreeLeaves& leaves, std::size_t begin, std::size_t end) {
    std::vector<TreeItem>& items = leaves.items;
    if (end - begin == 1) return leaves.nodes[items[begin].leaf];
    float low[3] = {items[begin].centre[0], items[begin].centre[1], items[begin].centre[2]};
    float high[3] = {low[0], low[1], low[2]};
    for (std::size_t i = begin + 1; i < end; ++i) {
        for (int k = 0; k < 3; ++k) {
            float value = items[i].centre[k];
            if (value < low[k]) low[k] = value;
            if (high[k] < value) high[k] = value;
        }
    }
    int axis = btVector3(high[0] - low[0], high[1] - low[1], high[2] - low[2]).maxAxis();
    std::size_t middle = begin + (end - begin) / 2;
    auto first = items.begin() + static_cast<std::ptrdiff_t>(begin);
    std::nth_element(
        first, items.begin() + static_cast<std::ptrdiff_t>(middle),
        items.begin() + static_cast<std::ptrdiff_t>(end),
        [axis](const TreeItem& a, const TreeItem& b) { return a.centre[axis] < b.centre[axis]; });
    btDbvtNode* node = NewNode();
    node->childs[0] = BuildTree(leaves, begin, middle);
    node->childs[1] = BuildTree(leaves, middle, end);
    node->childs[0]->parent = node;
    node->childs[1]->parent = node;
    Merge(node->childs[0]->volume, node->childs[1]->volume, node->volume);
    return node;
}

// The broadphase's own list links, as it keeps its proxies per stage.
void ListAppend(btDbvtProxy* item, btDbvtProxy*& list) {
    item->links[0] = nullptr;
    item->links[1] = list;
    if (list) list->links[0] = item;
    list = item;
}

// Pairs of a new proxy with those of the moving set, as the broadphase makes them.
struct NewPairs : btDbvt::ICollide {
    btDbvtBroadphase* broadphase = nullptr;
    btDbvtProxy* proxy = nullptr;
    void Process(const btDbvtNode* leaf) override {
        auto* other = static_cast<btDbvtProxy*>(leaf->data);
        btDbvtProxy* a = proxy;
        btDbvtProxy* b = other;
        if (a == b) return;
        if (a > b) std::swap(a, b);
        broadphase->m_paircache->addOverlappingPair(a, b);
        ++broadphase->m_newpairs;
    }
};

}  // namespace

void PhysicsWorldImpl::AddStatic(btCollisionObject& object) {
    ++_staticCount;
    if (_bulk) {
        _bulkStatics.push_back(&object);
        return;
    }
    // What btCollisionWorld::addCollisionObject does, but the list.
    btVector3 min, max;
    object.getCollisionShape()->getAabb(object.getWorldTransform(), min, max);
    object.setBroadphaseHandle(
        _broadphase->createProxy(min, max, object.getCollisionShape()->getShapeType(), &object,
                                 STATIC_GROUP, STATIC_MASK, _dispatcher.get()));
}

std::vector<btCollisionObject*> PhysicsWorldImpl::CollisionObjects() const {
    std::vector<btCollisionObject*> objects;
    const btCollisionObjectArray& listed = _dynamicsWorld->getCollisionObjectArray();
    for (int i = 0; i < listed.size(); ++i) objects.push_back(listed[i]);
    for (const auto& record : _records) {
        for (const BuiltPart& part : record->parts) {
            if (part.object) objects.push_back(part.object.get());
        }
    }
    return objects;
}

void PhysicsWorldImpl::RemoveStatic(btCollisionObject& object) {
    --_staticCount;
    if (!object.getBroadphaseHandle() && _bulk) std::erase(_bulkStatics, &object);
    if (btBroadphaseProxy* proxy = object.getBroadphaseHandle()) {
        _broadphase->getOverlappingPairCache()->cleanProxyFromPairs(proxy, _dispatcher.get());
        _broadphase->destroyProxy(proxy, _dispatcher.get());
        object.setBroadphaseHandle(nullptr);
    }
}

void PhysicsWorldImpl::InsertBulkStatics() {
    // Many statics at once (a level loading) go straight to the broadphase's set of objects
    // that do not move, where it would move them after two steps one at a time, and the set's
    // tree is built again once over its old leaves and the new: inserting one by one descends
    // the tree at each leaf and needs rebuilds on the way to stay shallow.
    auto& broadphase = static_cast<btDbvtBroadphase&>(*_broadphase);
    NewPairs pairs;
    pairs.broadphase = &broadphase;
    btDbvt& fixed = broadphase.m_sets[1];
    TreeLeaves leaves;
    leaves.items.reserve(static_cast<std::size_t>(fixed.m_leaves) + _bulkStatics.size());
    leaves.nodes.reserve(leaves.items.capacity());
    if (fixed.m_root) TakeLeaves(fixed.m_root, leaves);
    for (btCollisionObject* object : _bulkStatics) {
        btVector3 min, max;
        object->getCollisionShape()->getAabb(object->getWorldTransform(), min, max);
        void* memory = btAlignedAlloc(sizeof(btDbvtProxy), 16);
        auto* proxy = new (memory) btDbvtProxy(min, max, object, STATIC_GROUP, STATIC_MASK);
        proxy->m_uniqueId = ++broadphase.m_gid;
        proxy->stage = btDbvtBroadphase::STAGECOUNT;
        btDbvtVolume volume = btDbvtVolume::FromMM(min, max);
        btDbvtNode* leaf = NewNode();
        leaf->volume = volume;
        leaf->data = proxy;
        proxy->leaf = leaf;
        leaves.Add(leaf, volume.Center());
        ListAppend(proxy, broadphase.m_stageRoots[btDbvtBroadphase::STAGECOUNT]);
        pairs.proxy = proxy;
        broadphase.m_sets[0].collideTV(broadphase.m_sets[0].m_root, volume, pairs);
        object->setBroadphaseHandle(proxy);
    }
    fixed.m_leaves = static_cast<int>(leaves.items.size());
    fixed.m_root = leaves.items.empty() ? nullptr : BuildTree(leaves, 0, leaves.items.size());
    if (fixed.m_root) fixed.m_root->parent = nullptr;
    broadphase.m_fixedleft = 0;
    broadphase.m_needcleanup = true;
    _bulkStatics.clear();
}

// ---- Joints ----

void PhysicsWorldImpl::CreatePendingJoints() {
    for (std::size_t i = 0; i < _joints.size(); ++i) {
        JointRecord& joint = *_joints[i];
        if (joint.constraint || joint.broken) continue;
        auto* own = joint.joint->GetComponent<Rigidbody>();
        auto* record = own ? PhysicsAccess::Record(*own) : nullptr;
        if (!record || !record->body) continue;
        ObjectRecord* connected = nullptr;
        if (Rigidbody* other = joint.joint->connectedBody.Get()) {
            connected = PhysicsAccess::Record(*other);
            if (!connected || !connected->body || connected == record) continue;
        }
        CreateJoint(joint, *record, connected);
    }
}

void PhysicsWorldImpl::CreateJoint(JointRecord& joint, ObjectRecord& bodyRecord,
                                   ObjectRecord* connectedRecord) {
    HingeJoint& hinge = *joint.joint;
    const Transform& transform = hinge.GetTransform();
    const btTransform& bodyPose = bodyRecord.body->getCenterOfMassTransform();
    Vector3 axis = transform.TransformDirection(hinge.axis).Normalized();
    if (axis.SqrMagnitude() == 0.0f) axis = transform.Right();
    btVector3 worldAxis = ToBt(axis);
    btVector3 worldPivot = ToBt(transform.TransformPoint(hinge.anchor));
    btVector3 pivotInBody = bodyPose.invXform(worldPivot);
    btVector3 axisInBody = bodyPose.getBasis().transpose() * worldAxis;
    // The connected anchor is taken from the poses once; a joint rebuilt later (the body's
    // colliders or mass changed) keeps that value so the rod keeps its length.
    bool useStoredAnchor = !hinge.autoConfigureConnectedAnchor || joint.configured;

    std::unique_ptr<btHingeConstraint> constraint;
    if (connectedRecord) {
        const btTransform& connectedPose = connectedRecord->body->getCenterOfMassTransform();
        const Transform& connectedTransform = connectedRecord->object->GetTransform();
        btVector3 connectedPoint = worldPivot;
        if (useStoredAnchor) {
            connectedPoint = ToBt(connectedTransform.TransformPoint(hinge.connectedAnchor));
        } else {
            hinge.connectedAnchor = connectedTransform.InverseTransformPoint(FromBt(worldPivot));
        }
        constraint = std::make_unique<btHingeConstraint>(
            *bodyRecord.body, *connectedRecord->body, pivotInBody,
            connectedPose.invXform(connectedPoint), axisInBody,
            connectedPose.getBasis().transpose() * worldAxis);
    } else {
        constraint = std::make_unique<btHingeConstraint>(*bodyRecord.body, pivotInBody, axisInBody);
        if (useStoredAnchor) {
            btTransform worldFrame = constraint->getBFrame();
            worldFrame.setOrigin(ToBt(hinge.connectedAnchor));
            constraint->setFrames(constraint->getAFrame(), worldFrame);
        } else {
            hinge.connectedAnchor = FromBt(worldPivot);
        }
    }
    if (hinge.autoConfigureConnectedAnchor) joint.configured = true;
    constraint->setParam(BT_CONSTRAINT_ERP, HINGE_ERP);
    _dynamicsWorld->addConstraint(constraint.get(), true);
    joint.constraint = std::move(constraint);
    joint.bodyRecord = &bodyRecord;
    joint.connectedRecord = connectedRecord;
    if (!connectedRecord && !bodyRecord.rigidbody->_isKinematic) {
        btVector3 worldPoint = joint.constraint->getBFrame().getOrigin();
        if (bodyPose.invXform(worldPoint).length() <= CENTRE_PIN_TOLERANCE) {
            joint.pinsCentre = true;
            if (bodyRecord.centrePins++ == 0) ApplyBodyFlags(bodyRecord);
        }
    }
    if (connectedRecord && connectedRecord->centrePins > 0) ApplyBodyFlags(*connectedRecord);
}

// ---- Body state ----

Vector3 PhysicsWorldImpl::Velocity(const Rigidbody& rigidbody) const {
    const auto* record = PhysicsAccess::Record(rigidbody);
    if (record && record->body) return FromBt(record->body->getLinearVelocity());
    return rigidbody._pendingVelocity;
}

void PhysicsWorldImpl::SetVelocity(Rigidbody& rigidbody, Vector3 velocity) {
    auto* record = PhysicsAccess::Record(rigidbody);
    if (record && record->body) {
        if (rigidbody._isKinematic) return;
        record->body->setLinearVelocity(ToBt(velocity) * record->body->getLinearFactor());
        return;
    }
    rigidbody._pendingVelocity = velocity;
}

Vector3 PhysicsWorldImpl::AngularVelocity(const Rigidbody& rigidbody) const {
    const auto* record = PhysicsAccess::Record(rigidbody);
    if (record && record->body) return FromBt(record->body->getAngularVelocity());
    return rigidbody._pendingAngularVelocity;
}

void PhysicsWorldImpl::SetAngularVelocity(Rigidbody& rigidbody, Vector3 velocity) {
    auto* record = PhysicsAccess::Record(rigidbody);
    if (record && record->body) {
        if (rigidbody._isKinematic) return;
        record->body->setAngularVelocity(ToBt(velocity) * record->body->getAngularFactor());
        return;
    }
    rigidbody._pendingAngularVelocity = velocity;
}

void PhysicsWorldImpl::AddForce(Rigidbody& rigidbody, Vector3 force, ForceMode mode) {
    if (rigidbody._isKinematic) return;
    float mass = std::max(rigidbody._mass, MIN_MASS);
    auto* record = PhysicsAccess::Record(rigidbody);
    btRigidBody* body = record ? record->body.get() : nullptr;
    switch (mode) {
        case ForceMode::Force:
        case ForceMode::Acceleration: {
            Vector3 newtons = mode == ForceMode::Force ? force : force * mass;
            if (body) {
                body->applyCentralForce(ToBt(newtons));
            } else {
                rigidbody._pendingForce += newtons;
            }
            break;
        }
        case ForceMode::Impulse:
        case ForceMode::VelocityChange: {
            Vector3 impulse = mode == ForceMode::Impulse ? force : force * mass;
            if (body) {
                body->applyCentralImpulse(ToBt(impulse));
            } else {
                rigidbody._pendingVelocity += impulse / mass;
            }
            break;
        }
    }
}

namespace {
// A body whose transform was moved since the last sync is about to be teleported there.
bool InSync(const ObjectRecord* record) {
    return record && record->body && !(record->changes & CHANGE_POSE);
}
}  // namespace

Vector3 PhysicsWorldImpl::Position(const Rigidbody& rigidbody) const {
    const auto* record = PhysicsAccess::Record(rigidbody);
    if (InSync(record)) {
        return FromBt(
            (record->body->getWorldTransform() * record->bodyFrame.inverse()).getOrigin());
    }
    return rigidbody.GetTransform().Position();
}

Quaternion PhysicsWorldImpl::Rotation(const Rigidbody& rigidbody) const {
    const auto* record = PhysicsAccess::Record(rigidbody);
    if (InSync(record)) {
        return FromBt(
            (record->body->getWorldTransform() * record->bodyFrame.inverse()).getRotation());
    }
    return rigidbody.GetTransform().Rotation();
}

// ---- World settings and queries ----

void PhysicsWorldImpl::SetGravity(Vector3 gravity) {
    _dynamicsWorld->setGravity(ToBt(gravity));
}

Vector3 PhysicsWorldImpl::Gravity() const {
    return FromBt(_dynamicsWorld->getGravity());
}

void PhysicsWorldImpl::IgnoreLayerCollision(int layerA, int layerB, bool ignore) {
    if (layerA < 0 || layerA > 31 || layerB < 0 || layerB > 31) return;
    if (GetIgnoreLayerCollision(layerA, layerB) == ignore) return;
    auto a = static_cast<std::size_t>(layerA);
    auto b = static_cast<std::size_t>(layerB);
    if (ignore) {
        _ignoreMask[a] |= 1u << b;
        _ignoreMask[b] |= 1u << a;
    } else {
        _ignoreMask[a] &= ~(1u << b);
        _ignoreMask[b] &= ~(1u << a);
    }
    RefreshAllProxies();
}

bool PhysicsWorldImpl::GetIgnoreLayerCollision(int layerA, int layerB) const {
    if (layerA < 0 || layerA > 31 || layerB < 0 || layerB > 31) return false;
    return ((_ignoreMask[static_cast<std::size_t>(layerA)] >> layerB) & 1u) != 0;
}

bool PhysicsWorldImpl::LayersCollide(int layerA, int layerB) const {
    return !GetIgnoreLayerCollision(layerA, layerB);
}

void PhysicsWorldImpl::RefreshAllProxies() {
    // Recreating the proxies drops pairs that are now ignored and finds those now allowed; in
    // registration order, as the pairs found depend on it.
    std::vector<ObjectRecord*> records;
    records.reserve(_records.size());
    for (auto& record : _records) records.push_back(record.get());
    std::sort(records.begin(), records.end(), [](const ObjectRecord* a, const ObjectRecord* b) {
        return a->sequence < b->sequence;
    });
    for (ObjectRecord* record : records) {
        if (record->body) _dynamicsWorld->refreshBroadphaseProxy(record->body.get());
        for (BuiltPart& part : record->parts) {
            if (part.object) _dynamicsWorld->refreshBroadphaseProxy(part.object.get());
        }
    }
}

bool PhysicsWorldImpl::Raycast(Vector3 origin, Vector3 direction, float maxDistance,
                               std::uint32_t layerMask, RaycastHit& hit) {
    Vector3 unit = direction.Normalized();
    if (unit.SqrMagnitude() == 0.0f || !(maxDistance > 0.0f)) return false;
    SyncChanged();
    float length = std::min(maxDistance, RAY_LENGTH_LIMIT);
    btVector3 from = ToBt(origin);
    btVector3 to = from + ToBt(unit) * length;
    LayerRayCallback callback(from, to, layerMask);
    _dynamicsWorld->rayTest(from, to, callback);
    if (!callback.hasHit()) return false;
    ObjectRecord* record = RecordOf(callback.m_collisionObject);
    int index = callback.m_collisionObject->getUserIndex();
    if (index < 0) index = callback.childIndex;
    hit.point = FromBt(callback.m_hitPointWorld);
    hit.normal = FromBt(callback.m_hitNormalWorld).Normalized();
    hit.distance = callback.m_closestHitFraction * length;
    hit.collider = index >= 0 && static_cast<std::size_t>(index) < record->colliders.size()
                       ? record->colliders[static_cast<std::size_t>(index)]
                       : record->colliders.front();
    hit.gameObject = record->object;
    return true;
}

void PhysicsWorldImpl::Step(float dt) {
    SyncChanged();
    CreatePendingJoints();
    if (!(dt > 0.0f)) return;
    for (ObjectRecord* record : _dynamic) {
        // Drag as 1 / (1 + drag * dt) per step: stable for any drag, unlike Bullet's damping
        // which cannot go past a full stop in a second.
        const Rigidbody& rigidbody = *record->rigidbody;
        btRigidBody& body = *record->body;
        if (rigidbody._drag > 0.0f)
            body.setLinearVelocity(body.getLinearVelocity() / (1.0f + rigidbody._drag * dt));
        if (rigidbody._angularDrag > 0.0f) {
            body.setAngularVelocity(body.getAngularVelocity() /
                                    (1.0f + rigidbody._angularDrag * dt));
        }
    }
    _dynamicsWorld->stepSimulation(dt, 0);
    SyncOut();
}

}  // namespace tether

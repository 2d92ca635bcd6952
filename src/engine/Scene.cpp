/*
 * Implements the scene tree: transforms, the objects that carry them and the components those
 * objects own. A transform stores only values relative to its parent; world values are worked out
 * by walking up the parents on each request, and setters convert into the parent's space before
 * calling Touch, which notifies observers down the subtree. Objects and components register a
 * handle with their world and remove it when destroyed. Changes of activity, enabling and
 * membership are recorded first and then reported to the world's driver.
 */
#include "platform/Scene.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include "engine/WorldParts.h"

namespace tether {

// ---- Transform ----

Transform::~Transform() {
    // Moved out first: an observer may drop other observations of its own while it is told.
    ITransformObserver* first = std::exchange(_firstObserver, nullptr);
    std::vector<ITransformObserver*> more = std::move(_moreObservers);
    if (first) first->OnTransformDestroyed(*this);
    for (ITransformObserver* observer : more) observer->OnTransformDestroyed(*this);
}

// Observers are held by plain pointer, so one must remove itself before it dies. Duplicates are
// not filtered: one added twice is told twice and needs removing twice.
void Transform::AddObserver(ITransformObserver& observer) {
    if (!_firstObserver) {
        _firstObserver = &observer;
    } else {
        _moreObservers.push_back(&observer);
    }
}

void Transform::RemoveObserver(ITransformObserver& observer) {
    if (_firstObserver == &observer) {
        if (_moreObservers.empty()) {
            _firstObserver = nullptr;
        } else {
            // Promoting the next observer keeps the rule that _moreObservers is empty whenever
            // _firstObserver is null. Touch skips the whole list on a null first observer.
            // Removing one that was not added does nothing.
            _firstObserver = _moreObservers.front();
            _moreObservers.erase(_moreObservers.begin());
        }
        return;
    }
    auto it = std::find(_moreObservers.begin(), _moreObservers.end(), &observer);
    if (it != _moreObservers.end()) _moreObservers.erase(it);
}

// Moving a transform moves everything below it, so the version bump and the notices go through the
// whole subtree, parents before children. The loop walks the live list, so OnTransformChanged must
// not add or remove observers on this transform.
void Transform::Touch() {
    ++_version;
    if (_firstObserver) {
        _firstObserver->OnTransformChanged(*this);
        for (ITransformObserver* observer : _moreObservers) observer->OnTransformChanged(*this);
    }
    for (Transform* child : _children) child->Touch();
}

Matrix4x4 Transform::LocalToWorldMatrix() const {
    Matrix4x4 local = Matrix4x4::TRS(_localPosition, _localRotation, _localScale);
    // The local matrix is on the right and so acts first. Nothing is cached: the cost grows with
    // the depth of the tree.
    return _parent ? _parent->LocalToWorldMatrix() * local : local;
}

Vector3 Transform::Position() const {
    // The transform's own rotation and scale do not move its origin, so only the parent's matrix
    // is needed.
    return _parent ? _parent->LocalToWorldMatrix().MultiplyPoint(_localPosition) : _localPosition;
}

void Transform::SetPosition(Vector3 position) {
    _localPosition = _parent ? _parent->WorldToLocalMatrix().MultiplyPoint(position) : position;
    Touch();
}

void Transform::SetLocalPosition(Vector3 position) {
    _localPosition = position;
    Touch();
}

Quaternion Transform::Rotation() const {
    return _parent ? (_parent->Rotation() * _localRotation).Normalized() : _localRotation;
}

void Transform::SetRotation(Quaternion rotation) {
    rotation = rotation.Normalized();
    // World rotation is parent * local, so the local one is inverse(parent) * world.
    _localRotation =
        _parent ? (Quaternion::Inverse(_parent->Rotation()) * rotation).Normalized() : rotation;
    // A hint left standing would make LocalEulerAngles report the angles from before this call.
    _hasEulerHint = false;
    Touch();
}

// Sets both values before a single Touch, so observers get one notice and never see the new
// position with the old rotation.
void Transform::SetPositionAndRotation(Vector3 position, Quaternion rotation) {
    _localPosition = _parent ? _parent->WorldToLocalMatrix().MultiplyPoint(position) : position;
    // Physics writes every body at every step with rotations already of unit length.
    if (std::fabs(Quaternion::Dot(rotation, rotation) - 1.0f) > 1e-6f)
        rotation = rotation.Normalized();
    _localRotation =
        _parent ? (Quaternion::Inverse(_parent->Rotation()) * rotation).Normalized() : rotation;
    _hasEulerHint = false;
    Touch();
}

void Transform::SetLocalRotation(Quaternion rotation) {
    _localRotation = rotation.Normalized();
    _hasEulerHint = false;
    Touch();
}

Vector3 Transform::LocalEulerAngles() const {
    // Angles set by SetLocalEulerAngles come back as given: -90 stays -90, where the quaternion
    // alone would yield 270.
    return _hasEulerHint ? _localEulerHint : _localRotation.EulerAngles();
}

void Transform::SetLocalEulerAngles(Vector3 degrees) {
    _localRotation = Quaternion::Euler(degrees);
    _localEulerHint = degrees;
    _hasEulerHint = true;
    Touch();
}

void Transform::SetLocalScale(Vector3 scale) {
    _localScale = scale;
    Touch();
}

// Multiplies the scales axis by axis up the parents and ignores their rotations, so it is only
// approximate when a rotated child sits under an unevenly scaled parent.
Vector3 Transform::LossyScale() const {
    Vector3 scale = _localScale;
    for (const Transform* t = _parent; t; t = t->_parent) {
        scale = {scale.x * t->_localScale.x, scale.y * t->_localScale.y,
                 scale.z * t->_localScale.z};
    }
    return scale;
}

void Transform::LookAt(Vector3 worldPoint, Vector3 worldUp) {
    Vector3 direction = worldPoint - Position();
    // Standing on the point leaves no direction to face, so the rotation stays as it is.
    if (direction.SqrMagnitude() < 1e-12f) return;
    SetRotation(Quaternion::LookRotation(direction, worldUp));
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    if (parent == _parent) return;
    // Walks up from the new parent; meeting this transform there would close a loop and make every
    // walk to the root endless. Where asserts are compiled out, the return still refuses the move.
    for (Transform* p = parent; p; p = p->_parent) {
        assert(p != this && "Transform::SetParent: a transform cannot be its own ancestor");
        if (p == this) return;
    }
    // Has to be read before _parent changes, since both values are worked out through the old
    // parent.
    Vector3 worldPosition = Position();
    Quaternion worldRotation = Rotation();
    if (_parent) {
        auto& siblings = _parent->_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    _parent = parent;
    if (_parent) _parent->_children.push_back(this);
    WorldParts::Scene(_gameObject.GetWorld()).OnHierarchyChanged();
    // Moving under an inactive parent (or out from under one) changes the flag without the
    // enabling steps, as it always has.
    _gameObject.UpdateActiveInHierarchy(nullptr);
    // Position and rotation are refitted to the new parent, but the local scale is kept, so the
    // world size can change.
    if (worldPositionStays) {
        _localPosition =
            _parent ? _parent->WorldToLocalMatrix().MultiplyPoint(worldPosition) : worldPosition;
        _localRotation =
            _parent ? (Quaternion::Inverse(_parent->Rotation()) * worldRotation).Normalized()
                    : worldRotation;
        _hasEulerHint = false;
    }
    // Needed even when the local values were kept, because the world placement now follows another
    // parent.
    Touch();
}

// Matches one path segment per level: for "arm/hand" it looks for a child "arm", then searches
// that for "hand". If the search below one child fails, later siblings of the same name are tried.
Transform* Transform::Find(const std::string& childPath) const {
    std::size_t slash = childPath.find('/');
    std::string head = childPath.substr(0, slash);
    for (Transform* child : _children) {
        if (child->GetGameObject().Name() != head) continue;
        if (slash == std::string::npos) return child;
        if (Transform* found = child->Find(childPath.substr(slash + 1))) return found;
    }
    return nullptr;
}

// ---- Component and Behaviour ----

Component::~Component() {
    // A component that joined an object goes before it, and so before its world's table.
    if (_gameObject) WorldParts::Handles(_gameObject->GetWorld()).Remove(_handle.id);
}

// Needs an owner, which AddComponent sets, so a component cannot call this from its constructor.
Transform& Component::GetTransform() const {
    return _gameObject->GetTransform();
}

World& Component::GetWorld() const {
    return _gameObject->GetWorld();
}

bool Behaviour::IsActiveAndEnabled() const {
    return _enabled && GetGameObject().ActiveInHierarchy();
}

void Behaviour::SetEnabled(bool enabled) {
    if (_enabled == enabled) return;
    // Stored before the driver is told, so that IsActiveAndEnabled already gives the new answer
    // during the notice.
    _enabled = enabled;
    WorldParts::Driver(GetWorld()).OnBehaviourEnabledChanged(*this);
}

// ---- ComponentList ----

ComponentList::~ComponentList() {
    clear();
    // _items points at the built-in array _inside until the list outgrows it; only a grown array
    // came from new[].
    if (_items != _inside) delete[] _items;
}

void ComponentList::push_back(Owner component) {
    if (_size == _capacity) {
        std::size_t capacity = _capacity * 2;
        auto* items = new Owner[capacity];
        // Growing moves the owning pointers, not the components: references to components stay
        // valid, while iterators into the list do not.
        std::move(begin(), end(), items);
        if (_items != _inside) delete[] _items;
        _items = items;
        _capacity = capacity;
    }
    _items[_size++] = std::move(component);
}

ComponentList::Owner* ComponentList::erase(Owner* at) {
    // Shifts the later owners down to keep their order, and the returned position then holds the
    // next component or is the end.
    std::move(at + 1, end(), at);
    pop_back();
    return at;
}

void ComponentList::clear() {
    // Destroys in list order while _size still counts them all, so a destructor that walks the
    // list can meet empty owners.
    for (Owner& component : *this) component.reset();
    _size = 0;
}

// ---- GameObject ----

GameObject::GameObject(World& world, std::string name)
    : _world(world),
      _handle(WorldParts::Handles(world).Add(this)),
      _name(std::move(name)),
      _serial(WorldParts::Scene(world).NextSerial()),
      _transform(*this) {}

GameObject::~GameObject() {
    // The components go first, while the object is still found by their owners.
    _components.clear();
    // Comes last because the component destructors above reach the world through this object.
    WorldParts::Handles(_world).Remove(_handle.id);
}

void GameObject::SetLayer(int layer) {
    assert(layer >= 0 && layer < 32 && "GameObject::SetLayer: layers are 0..31");
    // Where asserts are compiled out, a bad layer is pulled into range: 40 becomes 31.
    layer = std::clamp(layer, 0, 31);
    if (layer == _layer) return;
    _layer = layer;
    for (const auto& component : _components) component->OnLayerChanged(_layer);
}

void GameObject::SetTag(std::string tag) {
    if (tag == _tag) return;
    _tag = std::move(tag);
    WorldParts::Scene(_world).OnTagChanged(*this);
}

void GameObject::SetActive(bool active) {
    if (_activeSelf == active) return;
    _activeSelf = active;
    // Every flag of the subtree first, then the notices, parents before children, so that each
    // enabling step already sees the whole subtree as it now is.
    std::vector<GameObject*> changed;
    // Under an inactive parent the effective flag does not change, so the list stays empty and no
    // notices go out.
    UpdateActiveInHierarchy(&changed);
    // Whatever changed below went the way this object went.
    bool nowActive = _activeInHierarchy;
    for (GameObject* object : changed) {
        // An earlier notice may have changed it again, and told it so itself.
        if (object->_activeInHierarchy != nowActive) continue;
        WorldParts::Scene(_world).OnActiveChanged();
        WorldParts::Driver(_world).OnObjectActiveChanged(*object, nowActive);
    }
}

// Reads the parent's effective flag, which must therefore be up to date already. The walk stops at
// an object whose flag did not change, as its children depend on nothing else above them. A null
// list updates the flags without collecting anyone to notify.
void GameObject::UpdateActiveInHierarchy(std::vector<GameObject*>* changed) {
    const Transform* parent = _transform.Parent();
    bool active = _activeSelf && (!parent || parent->GetGameObject()._activeInHierarchy);
    if (active == _activeInHierarchy) return;
    _activeInHierarchy = active;
    if (changed) changed->push_back(this);
    for (Transform* child : _transform.Children())
        child->GetGameObject().UpdateActiveInHierarchy(changed);
}

std::string GameObject::Path() const {
    std::string path = _name;
    for (const Transform* t = _transform.Parent(); t; t = t->Parent()) {
        path = t->GetGameObject().Name() + "/" + path;
    }
    return path;
}

// Owner, handle, serial and list entry are all in place before OnAttached runs, so it can use the
// object and its world. The driver hears of the component only after that.
Component& GameObject::AddComponent(std::unique_ptr<Component> component) {
    component->_gameObject = this;
    component->_handle = WorldParts::Handles(_world).Add(component.get());
    component->_serial = WorldParts::Scene(_world).NextSerial();
    Component& ref = *component;
    _components.push_back(std::move(component));
    ref.OnAttached();
    WorldParts::Driver(_world).OnComponentAdded(ref);
    return ref;
}

void GameObject::RemoveComponent(Component& component) {
    auto it = std::find_if(_components.begin(), _components.end(),
                           [&](const auto& owned) { return owned.get() == &component; });
    if (it == _components.end()) return;
    // Ownership is taken out first, so OnDetached runs on a live component that is no longer in
    // the list. It is destroyed on return, and its destructor then drops the handle.
    std::unique_ptr<Component> owned = std::move(*it);
    _components.erase(it);
    owned->OnDetached();
}

}  // namespace tether

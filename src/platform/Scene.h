#pragma once
// The scene graph: objects with a transform and components. The world owns every object and
// component; behaviours hold references (Ref) that read as null once the engine has destroyed
// what they name, and never free them. Main thread only.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/Handles.h"
#include "platform/Math.h"

namespace tether {

class World;
class GameObject;
class Component;
class Transform;
class PhysicsAccess;
class PhysicsWorldImpl;
struct ObjectRecord;
struct TaggedObjects;

// Told when a transform's world pose may have changed (it or an ancestor moved, turned, scaled
// or changed parent), and once when it goes away. Engine parts that mirror poses (physics,
// packed position caches) use it instead of re-reading every transform. Called on the main
// thread, synchronously from the change; an observer must not add or remove observers there.
class ITransformObserver {
  public:
    virtual void OnTransformChanged(Transform& transform) = 0;
    virtual void OnTransformDestroyed(Transform& transform) = 0;

  protected:
    ~ITransformObserver() = default;
};

// A reference to a scene object (GameObject), its transform or a component that reads as null
// once the engine has destroyed the target: at the end of the frame of a Destroy, with its
// object, or with its world. Until then it reads as the target, as a plain pointer would. A
// value (world, slot, generations): two references are equal when they name the same target,
// gone or not. Copyable, cheap, main thread only; it never keeps the target alive.
template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target);  // NOLINT: stands in for a pointer
    Ref& operator=(std::nullptr_t) {
        _handle = {};
        return *this;
    }

    T* Get() const;
    T* operator->() const {
        T* target = Get();
        assert(target && "Ref: the object is gone; test the reference first");
        return target;
    }
    T& operator*() const { return *operator->(); }
    explicit operator bool() const { return Get() != nullptr; }
    friend bool operator==(const Ref& a, const Ref& b) { return a._handle == b._handle; }
    friend bool operator==(const Ref& a, const T* b) { return a.Get() == b; }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.Get() == nullptr; }

  private:
    ObjectHandle _handle;
};

class Transform {
  public:
    explicit Transform(GameObject& owner) : _gameObject(owner) {}
    ~Transform();
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    GameObject& GetGameObject() const { return _gameObject; }

    Vector3 Position() const;
    void SetPosition(Vector3 position);
    Vector3 LocalPosition() const { return _localPosition; }
    void SetLocalPosition(Vector3 position);

    Quaternion Rotation() const;
    void SetRotation(Quaternion rotation);
    Quaternion LocalRotation() const { return _localRotation; }
    void SetLocalRotation(Quaternion rotation);
    // Both world values in one change, as SetPosition then SetRotation would leave them.
    void SetPositionAndRotation(Vector3 position, Quaternion rotation);

    // Degrees. The local angles read back as they were last written, as long as nothing else
    // has turned the object since, so that code stepping angles sees its own values.
    Vector3 EulerAngles() const { return Rotation().EulerAngles(); }
    void SetEulerAngles(Vector3 degrees) { SetRotation(Quaternion::Euler(degrees)); }
    Vector3 LocalEulerAngles() const;
    void SetLocalEulerAngles(Vector3 degrees);

    Vector3 LocalScale() const { return _localScale; }
    void SetLocalScale(Vector3 scale);
    Vector3 LossyScale() const;

    Vector3 Right() const { return Rotation() * Vector3::Right(); }
    Vector3 Up() const { return Rotation() * Vector3::Up(); }
    Vector3 Forward() const { return Rotation() * Vector3::Forward(); }

    // Turns the object so that its forward axis points at worldPoint.
    void LookAt(Vector3 worldPoint, Vector3 worldUp = Vector3::Up());

    Matrix4x4 LocalToWorldMatrix() const;
    Matrix4x4 WorldToLocalMatrix() const { return LocalToWorldMatrix().InverseAffine(); }
    Vector3 TransformPoint(Vector3 local) const {
        return LocalToWorldMatrix().MultiplyPoint(local);
    }
    Vector3 InverseTransformPoint(Vector3 world) const {
        return WorldToLocalMatrix().MultiplyPoint(world);
    }
    Vector3 TransformDirection(Vector3 local) const { return Rotation() * local; }

    Transform* Parent() const { return _parent; }
    // Keeps the world pose when worldPositionStays, else keeps the local values.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    int ChildCount() const { return static_cast<int>(_children.size()); }
    Transform& GetChild(int index) const { return *_children.at(static_cast<std::size_t>(index)); }
    const std::vector<Transform*>& Children() const { return _children; }
    Transform* Find(const std::string& childPath) const;

    // Increases on every change of this transform or of an ancestor, so that engine parts that
    // mirror the pose (physics) can tell when to copy it. A change reaches every descendant
    // at once, so the own count already covers the ancestors.
    std::uint64_t Version() const { return _version; }

    // The observer is told about changes of this transform and of its ancestors until it is
    // removed or the transform is destroyed. Not owned.
    void AddObserver(ITransformObserver& observer);
    void RemoveObserver(ITransformObserver& observer);

  private:
    void Touch();

    GameObject& _gameObject;
    Transform* _parent = nullptr;
    std::vector<Transform*> _children;
    Vector3 _localPosition;
    Quaternion _localRotation;
    Vector3 _localScale = Vector3::One();
    Vector3 _localEulerHint;
    bool _hasEulerHint = false;
    std::uint64_t _version = 1;
    // Most transforms with observers have one (their physics record): it is kept here, and
    // only the others in the list, so that a level of props allocates and frees no list.
    // The first is null only while the list is empty; the order of notices is first, then
    // the list.
    ITransformObserver* _firstObserver = nullptr;
    std::vector<ITransformObserver*> _moreObservers;
};

class Component {
  public:
    virtual ~Component();
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    GameObject& GetGameObject() const { return *_gameObject; }
    Transform& GetTransform() const;
    World& GetWorld() const;
    template <class T>
    T* GetComponent() const;

    // Engine hooks: after the component joins its object, and before it leaves (destroy).
    virtual void OnAttached() {}
    virtual void OnDetached() {}
    // Engine hook: the object became active or inactive in the hierarchy.
    virtual void OnActiveChanged(bool /*active*/) {}
    // Engine hook: the object moved to another layer.
    virtual void OnLayerChanged(int /*layer*/) {}

  private:
    friend class GameObject;
    friend class SceneGraph;
    friend class FrameDriver;
    friend class Behaviour;
    template <class>
    friend class Ref;
    GameObject* _gameObject = nullptr;
    ObjectHandle _handle;       // set when it joins an object
    std::uint64_t _serial = 0;  // order of joining, world-wide
    // Set by Behaviour: the engine tells behaviours apart at every component it adds or
    // destroys, where a cast cost a level's teardown a fifth of its time.
    bool _isBehaviour = false;
};

// A game object's components, in the order they joined it. Most objects have a few, and those
// stay inside the object: a list of its own for each was two more blocks to allocate for every
// prop a level loads, and one more to free at every teardown. Iterates as a vector of owners.
class ComponentList {
  public:
    using Owner = std::unique_ptr<Component>;
    ComponentList() = default;
    ~ComponentList();
    ComponentList(const ComponentList&) = delete;
    ComponentList& operator=(const ComponentList&) = delete;

    Owner* begin() { return _items; }
    Owner* end() { return _items + _size; }
    const Owner* begin() const { return _items; }
    const Owner* end() const { return _items + _size; }
    std::size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    Owner& back() { return _items[_size - 1]; }

    void push_back(Owner component);
    // Destroys the last one, if its owner still holds it.
    void pop_back() { _items[--_size].reset(); }
    // Keeps the order of the others; returns the place after.
    Owner* erase(Owner* at);
    // First to last; one being destroyed already reads as gone to its object.
    void clear();

  private:
    static constexpr std::size_t KEPT_INSIDE = 3;
    Owner _inside[KEPT_INSIDE];
    Owner* _items = _inside;
    std::size_t _size = 0;
    std::size_t _capacity = KEPT_INSIDE;
};

// A component the engine calls at fixed moments. Override the steps that are needed.
class Behaviour : public Component {
  public:
    Behaviour() { _isBehaviour = true; }
    bool IsEnabled() const { return _enabled; }
    void SetEnabled(bool enabled);
    bool IsActiveAndEnabled() const;

    virtual void Awake() {}     // once, when the object is loaded or made
    virtual void OnEnable() {}  // each time it becomes enabled and active
    virtual void OnDisable() {}
    virtual void Start() {}  // once, before the first frame step
    // The world keeps a list per step of the behaviours that override it: these defaults take
    // their behaviour off the list the first time they run.
    virtual void Update() { _steps &= ~UPDATE_STEP; }             // each rendered frame
    virtual void LateUpdate() { _steps &= ~LATE_UPDATE_STEP; }    // each frame, after Update
    virtual void FixedUpdate() { _steps &= ~FIXED_UPDATE_STEP; }  // each physics step
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnDestroy() {}

    // A short state word for traces and summaries ("free", "hooked"...), or empty.
    virtual std::string TraceState() const { return {}; }

  private:
    friend class FrameDriver;
    friend class GameObject;
    static constexpr std::uint8_t FIXED_UPDATE_STEP = 1;
    static constexpr std::uint8_t UPDATE_STEP = 2;
    static constexpr std::uint8_t LATE_UPDATE_STEP = 4;

    bool _enabled = true;
    bool _awoken = false;
    bool _started = false;
    bool _enableNotified = false;  // OnEnable ran and OnDisable has not
    bool _awaitingStart = false;   // on the world's list of pending start-ups
    std::uint8_t _steps = FIXED_UPDATE_STEP | UPDATE_STEP | LATE_UPDATE_STEP;  // overridden
};

class GameObject {
  public:
    GameObject(World& world, std::string name);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    World& GetWorld() const { return _world; }
    Transform& GetTransform() { return _transform; }
    const Transform& GetTransform() const { return _transform; }

    const std::string& Name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    const std::string& Tag() const { return _tag; }
    void SetTag(std::string tag);
    bool CompareTag(const std::string& tag) const { return _tag == tag; }
    int Layer() const { return _layer; }
    void SetLayer(int layer);

    bool ActiveSelf() const { return _activeSelf; }
    // Kept current on every change of this object's or an ancestor's active flag or parent.
    bool ActiveInHierarchy() const { return _activeInHierarchy; }
    void SetActive(bool active);
    bool IsDestroyed() const { return _destroyed; }
    // Objects created from a scene file keep its path ("Canvas/Panel/Button").
    std::string Path() const;

    // Adds a component; behaviours get Awake and OnEnable at once when the object is active
    // (unless the world is still loading a scene, which calls them after the whole load).
    template <class T, class... Args>
    T& AddComponent(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *component;
        AddComponent(std::move(component));
        return ref;
    }
    Component& AddComponent(std::unique_ptr<Component> component);

    template <class T>
    T* GetComponent() const {
        for (const auto& component : _components) {
            if (auto* typed = dynamic_cast<T*>(component.get())) return typed;
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> found;
        for (const auto& component : _components) {
            if (auto* typed = dynamic_cast<T*>(component.get())) found.push_back(typed);
        }
        return found;
    }
    // Depth first, this object first; inactive objects only when includeInactive.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) {
        if (includeInactive || ActiveInHierarchy()) {
            if (T* own = GetComponent<T>()) return own;
        }
        for (Transform* child : _transform.Children()) {
            if (T* found =
                    child->GetGameObject().template GetComponentInChildren<T>(includeInactive)) {
                return found;
            }
        }
        return nullptr;
    }
    const ComponentList& Components() const { return _components; }

  private:
    friend class SceneGraph;
    friend class FrameDriver;
    template <class>
    friend class Ref;
    friend class Transform;
    friend class PhysicsAccess;
    friend class PhysicsWorldImpl;
    void RemoveComponent(Component& component);
    // Recomputes the flag here and below; the objects whose flag changed are added to changed.
    void UpdateActiveInHierarchy(std::vector<GameObject*>* changed);

    World& _world;
    ObjectHandle _handle;
    std::string _name;
    std::string _tag = "Untagged";
    int _layer = 0;
    bool _activeSelf = true;
    bool _activeInHierarchy = true;
    bool _destroyed = false;
    bool _persistent = false;    // survives scene loads
    std::uint64_t _serial = 0;   // order of creation, world-wide
    std::size_t _sceneRank = 0;  // place in scene order, as of the world's last count
    // Where the world keeps it: its place among the objects, in its tag's list and in the
    // queue of objects to destroy (NO_SLOT when not queued), so that none is searched for.
    static constexpr std::size_t NO_SLOT = static_cast<std::size_t>(-1);
    std::size_t _objectSlot = 0;
    std::size_t _tagSlot = 0;
    TaggedObjects* _tagList = nullptr;  // the list of its tag's objects that it is in
    std::size_t _destroySlot = NO_SLOT;
    ObjectRecord* _physicsRecord = nullptr;  // its world's physics record, while it has one
    Transform _transform;
    ComponentList _components;
};

template <class T>
T* Component::GetComponent() const {
    return _gameObject->GetComponent<T>();
}

template <class T>
Ref<T>::Ref(T* target) {
    if (!target) return;
    if constexpr (std::is_same_v<T, Transform>) {
        _handle = target->GetGameObject()._handle;
    } else if constexpr (std::is_same_v<T, GameObject>) {
        _handle = target->_handle;
    } else {
        _handle = static_cast<const Component*>(target)->_handle;
    }
}

template <class T>
T* Ref<T>::Get() const {
    void* found = _handle.Find();
    if (!found) return nullptr;
    if constexpr (std::is_same_v<T, GameObject>) {
        return static_cast<GameObject*>(found);
    } else if constexpr (std::is_same_v<T, Transform>) {
        return &static_cast<GameObject*>(found)->GetTransform();
    } else {
        static_assert(std::is_base_of_v<Component, T>, "Ref: a GameObject, Transform or component");
        return static_cast<T*>(static_cast<Component*>(found));
    }
}

}  // namespace tether

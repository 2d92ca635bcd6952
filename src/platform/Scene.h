#pragma once
// The scene graph: objects with a transform and components. The world owns every object and
// component; behaviours hold plain references and never free them. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/Math.h"

namespace tether {

class World;
class GameObject;
class Component;

class Transform {
  public:
    explicit Transform(GameObject& owner) : _gameObject(owner) {}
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
};

class Component {
  public:
    virtual ~Component() = default;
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

  private:
    friend class GameObject;
    GameObject* _gameObject = nullptr;
};

// A component the engine calls at fixed moments. Override the steps that are needed.
class Behaviour : public Component {
  public:
    bool IsEnabled() const { return _enabled; }
    void SetEnabled(bool enabled);
    bool IsActiveAndEnabled() const;

    virtual void Awake() {}     // once, when the object is loaded or made
    virtual void OnEnable() {}  // each time it becomes enabled and active
    virtual void OnDisable() {}
    virtual void Start() {}        // once, before the first frame step
    virtual void Update() {}       // each rendered frame
    virtual void LateUpdate() {}   // each frame, after every Update
    virtual void FixedUpdate() {}  // each physics step
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnDestroy() {}

    // A short state word for traces and summaries ("free", "hooked"...), or empty.
    virtual std::string TraceState() const { return {}; }

  private:
    friend class World;
    friend class GameObject;
    bool _enabled = true;
    bool _awoken = false;
    bool _started = false;
    bool _enableNotified = false;  // OnEnable ran and OnDisable has not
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
    void SetTag(std::string tag) { _tag = std::move(tag); }
    bool CompareTag(const std::string& tag) const { return _tag == tag; }
    int Layer() const { return _layer; }
    void SetLayer(int layer);

    bool ActiveSelf() const { return _activeSelf; }
    bool ActiveInHierarchy() const;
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
    const std::vector<std::unique_ptr<Component>>& Components() const { return _components; }

  private:
    friend class World;
    void RemoveComponent(Component& component);
    void PropagateActive(bool wasActive);

    World& _world;
    std::string _name;
    std::string _tag = "Untagged";
    int _layer = 0;
    bool _activeSelf = true;
    bool _destroyed = false;
    bool _persistent = false;  // survives scene loads
    Transform _transform;
    std::vector<std::unique_ptr<Component>> _components;
};

template <class T>
T* Component::GetComponent() const {
    return _gameObject->GetComponent<T>();
}

}  // namespace tether

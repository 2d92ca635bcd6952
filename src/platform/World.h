#pragma once
// The running engine: the open scene's objects, the frame loop and the services behaviours
// reach (time, input, physics, main loop, clock, log, application). One world per game or test;
// main thread only, except where a service says otherwise.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/Scene.h"
#include "platform/Services.h"
#include "platform/Time.h"

namespace tether {

class ComponentRegistry;
class Physics;

// Project settings that scene files carry.
struct ProjectSettings {
    std::vector<std::string> tags{"Untagged", "Player", "MainCamera"};
    std::string layerNames[32] = {"Default", "TransparentFX", "Ignore Raycast", "", "Water", "UI"};
    float fixedTimestep = 0.02f;
    Vector3 gravity{0.0f, -9.81f, 0.0f};
    int targetFrameRate = -1;

    bool operator==(const ProjectSettings&) const = default;
};

struct FrameStats {
    std::int64_t frames = 0;
    std::int64_t physicsSteps = 0;
    int physicsStepsLastFrame = 0;
};

class World {
  public:
    // Called at the end of a frame to load a scene by name into the world (single mode: the
    // world has already removed every object that does not survive loads). Returns an error
    // message, or empty on success.
    using SceneLoader = std::function<std::string(World&, const std::string& sceneName)>;

    // Each Frame advances the clock by its frame time (IClock::AdvanceFrame).
    World(IClock& clock, Log& log);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Objects. A new object is active and at the root unless a parent is given.
    GameObject& CreateGameObject(std::string name, Transform* parent = nullptr);
    // Takes effect at the end of the frame (OnDisable, OnDestroy, then removal); until then the
    // object is found and stepped as before.
    void Destroy(GameObject& object);
    void Destroy(Component& component);
    // First active object with this name, or with this path ("Canvas/Panel"), in scene order.
    GameObject* Find(const std::string& nameOrPath) const;
    // Active objects with the tag, in scene order (depth first through the roots in order).
    std::vector<GameObject*> FindGameObjectsWithTag(const std::string& tag) const;
    // Every object in scene order, inactive ones included.
    std::vector<GameObject*> AllObjects() const;
    std::vector<GameObject*> RootObjects() const;
    template <class T>
    std::vector<T*> FindObjectsOfType() const {
        std::vector<T*> found;
        for (GameObject* object : AllObjects()) {
            if (!object->ActiveInHierarchy()) continue;
            for (T* c : object->GetComponents<T>()) found.push_back(c);
        }
        return found;
    }
    void DontDestroyOnLoad(GameObject& object);

    // Scenes. LoadScene replaces every object that does not survive loads by the named scene,
    // at the end of the current frame.
    void SetSceneLoader(SceneLoader loader) { _sceneLoader = std::move(loader); }
    void LoadScene(const std::string& sceneName);
    const std::string& ActiveSceneName() const { return _activeSceneName; }
    void SetActiveSceneName(std::string name) { _activeSceneName = std::move(name); }
    const std::string& PendingSceneLoad() const { return _pendingScene; }
    // While loading, Awake and OnEnable wait until the whole scene exists.
    void BeginSceneLoad();
    void EndSceneLoad();
    std::string LastSceneLoadError() const { return _lastSceneError; }

    // The frame loop: one rendered frame of frameSeconds of unscaled time. The world's clock moves
    // by frameSeconds first, so no caller keeps a second time source in step.
    void Frame(double frameSeconds);
    void SetApplicationPaused(bool paused);
    void SetInputSource(IInputSource* source) { _inputSource = source; }

    Time& GetTime() { return _time; }
    const Time& GetTime() const { return _time; }
    Input& GetInput() { return _input; }
    const Input& GetInput() const { return _input; }
    Physics& GetPhysics() { return *_physics; }  // see platform/Physics.h
    MainLoop& GetMainLoop() { return _mainLoop; }
    const IClock& GetClock() const { return _clock; }
    Log& GetLog() { return _log; }
    Application& GetApplication() { return _application; }
    ProjectSettings& Settings() { return _settings; }
    const ProjectSettings& Settings() const { return _settings; }
    void ApplySettings();  // pushes fixed step and gravity to time and physics
    // Layer index for a layer name, or -1.
    int NameToLayer(const std::string& layerName) const;
    // Changes whenever an object comes or goes, changes parent or tag, or turns on or off: a
    // caller that keeps the result of a query keeps it while this stays the same.
    std::uint64_t SceneVersion() const { return _sceneVersion; }
    FrameStats Stats() const {
        return {_time.frameCount, _time.physicsStepCount, _physicsStepsLastFrame};
    }

    // The slots behind every Ref to this world's objects and components.
    HandleTable& Handles() { return _handles; }

    void SetRegistry(const ComponentRegistry* registry) { _registry = registry; }
    const ComponentRegistry* Registry() const { return _registry; }

    // What the host wired in (resources, SDKs, the UI layer, the screen...).
    Services& GetServices() { return _services; }
    const Services& GetServices() const { return _services; }

    // Hooks for hosts and engine parts, called on the main thread.
    std::vector<std::function<void()>> afterFrameHooks;       // after the frame's destroy pass
    std::vector<std::function<void()>> beforeFixedStepHooks;  // before behaviours' FixedUpdate

    // Engine internals used by GameObject and Transform.
    void OnComponentAdded(Component& component);
    void OnObjectActiveChanged(GameObject& object, bool active);
    void OnBehaviourEnabledChanged(Behaviour& behaviour);
    void OnTagChanged(GameObject& object, const std::string& previousTag);
    void OnHierarchyChanged() {
        ++_hierarchyVersion;
        ++_sceneVersion;
    }
    std::uint64_t NextSerial() { return ++_lastSerial; }

  private:
    enum StepList { FIXED_UPDATE_LIST, UPDATE_LIST, LATE_UPDATE_LIST, STEP_LISTS };

    void CollectInScene(Transform& root, std::vector<GameObject*>& out) const;
    // Recounts the scene order (roots in creation order, each depth first) after the hierarchy
    // changed; the queries read it in between.
    void RefreshSceneOrder() const;
    void AwakeAndEnable(Behaviour& behaviour);
    void RunStarts();
    // One step of every started, active and enabled behaviour on the list, in list order.
    // Behaviours made during the pass join at the next one.
    void RunStep(StepList list, void (Behaviour::*step)());
    // A behaviour's last calls before it goes (OnDisable if enabled, OnDestroy if awoken), and
    // off the list of pending start-ups.
    void Retire(Behaviour& behaviour);
    // Every behaviour in object creation order, then component order; rebuilt when one comes
    // or goes, so that the frame's passes need no type tests.
    const std::vector<Behaviour*>& Behaviours();
    void DestroyPending();
    void DestroyNow(GameObject& object);
    void AddToTag(GameObject& object);
    void RemoveFromTag(GameObject& object, const std::string& tag);
    // Drops the holes of destroyed objects once they are half the list.
    void CompactObjects();
    void PerformSceneLoad();

    IClock& _clock;
    Log& _log;
    HandleTable _handles;  // outlives every object and component
    MainLoop _mainLoop;
    Time _time;
    Input _input;
    Application _application;
    ProjectSettings _settings;
    int _physicsStepsLastFrame = 0;
    std::unique_ptr<Physics> _physics;
    // Creation order; a destroyed object leaves a hole until holes make up half the list.
    std::vector<std::unique_ptr<GameObject>> _objects;
    std::size_t _objectHoles = 0;
    std::vector<GameObject*> _destroyQueue;  // null where an object went before its turn
    std::vector<Component*> _componentDestroyQueue;
    std::vector<Behaviour*> _awaitingAwake;  // made during a scene load
    std::vector<Behaviour*> _behaviours;
    bool _behavioursDirty = true;
    // Per step, the behaviours that override it, in the order of _behaviours.
    std::vector<Behaviour*> _stepLists[STEP_LISTS];
    bool _stepListsDirty = true;
    std::vector<Behaviour*> _pendingStarts;  // awoken, not started yet
    std::uint64_t _lastSerial = 0;
    std::unordered_map<std::string, std::vector<GameObject*>> _byTag;  // any order
    std::uint64_t _hierarchyVersion = 1;
    std::uint64_t _sceneVersion = 1;
    mutable std::uint64_t _sceneOrderVersion = 0;
    mutable std::vector<GameObject*> _sceneOrder;
    mutable std::vector<GameObject*> _roots;
    int _loadDepth = 0;
    double _accumulator = 0.0;
    IInputSource* _inputSource = nullptr;
    SceneLoader _sceneLoader;
    std::string _activeSceneName;
    std::string _pendingScene;
    std::string _lastSceneError;
    const ComponentRegistry* _registry = nullptr;
    Services _services;
};

}  // namespace tether

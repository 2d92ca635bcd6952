#pragma once
// The running engine as the game sees it: the open scene's objects, the frame loop and what
// behaviours reach (time, input, physics, main loop, clock, log, application, services). One
// world per game or test; main thread only, except where a service says otherwise.

#include <functional>
#include <memory>
#include <string>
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
class FrameDriver;
class Physics;
class SceneGraph;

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

// A world is a composition of parts, each with one job: the scene graph (objects, their order,
// tags, the destroy pass, the open scene), the frame driver (the frame loop and the behaviours'
// lifecycle), the services the host wired in, and the handle table behind every Ref. This face
// forwards to them; the engine reaches the parts themselves through engine/WorldParts.h.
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
    // Changes whenever an object comes or goes, changes parent or tag, or turns on or off: a
    // caller that keeps the result of a query keeps it while this stays the same.
    std::uint64_t SceneVersion() const;

    // Scenes. LoadScene replaces every object that does not survive loads by the named scene,
    // at the end of the current frame.
    void SetSceneLoader(SceneLoader loader);
    void LoadScene(const std::string& sceneName);
    const std::string& ActiveSceneName() const;
    void SetActiveSceneName(std::string name);
    const std::string& PendingSceneLoad() const;
    // While loading, Awake and OnEnable wait until the whole scene exists.
    void BeginSceneLoad();
    void EndSceneLoad();
    const std::string& LastSceneLoadError() const;

    // The frame loop: one rendered frame of frameSeconds of unscaled time. The world's clock moves
    // by frameSeconds first, so no caller keeps a second time source in step.
    void Frame(double frameSeconds);
    void SetApplicationPaused(bool paused);
    void SetInputSource(IInputSource* source);
    FrameStats Stats() const;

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

    void SetRegistry(const ComponentRegistry* registry) { _registry = registry; }
    const ComponentRegistry* Registry() const { return _registry; }

    // What the host wired in (resources, SDKs, the UI layer, the screen...).
    Services& GetServices() { return _services; }
    const Services& GetServices() const { return _services; }

    // Hooks for hosts and engine parts, called on the main thread.
    std::vector<std::function<void()>> afterFrameHooks;       // after the frame's destroy pass
    std::vector<std::function<void()>> beforeFixedStepHooks;  // before behaviours' FixedUpdate

  private:
    friend class WorldParts;

    IClock& _clock;
    Log& _log;
    HandleTable _handles;  // outlives every object and component
    MainLoop _mainLoop;
    Time _time;
    Input _input;
    Application _application;
    ProjectSettings _settings;
    std::unique_ptr<Physics> _physics;
    Services _services;
    const ComponentRegistry* _registry = nullptr;
    // Made after, and gone before, what they drive.
    std::unique_ptr<SceneGraph> _scene;
    std::unique_ptr<FrameDriver> _driver;
};

}  // namespace tether

/*
 * Ties the scene graph, the frame driver and physics into one object and passes public calls on to
 * them. Object and scene calls go to _scene; frames, pausing, input and the start and end of a
 * scene load go to _driver. Both parts are built with a reference back to this world. What is done
 * here directly is applying the settings, looking up layers, gathering counters and ordering the
 * teardown.
 */
#include "platform/World.h"

#include "engine/FrameDriver.h"
#include "engine/SceneGraph.h"
#include "engine/physics/PhysicsAccess.h"

namespace tether {

World::World(IClock& clock, Log& log)
    : _clock(clock),
      _log(log),
      _mainLoop(clock),
      _physics(std::make_unique<Physics>()),
      _scene(std::make_unique<SceneGraph>(*this)),
      _driver(std::make_unique<FrameDriver>(*this, clock)) {
    // Runs in the body because it dereferences _physics, which the initializer list has to create
    // first.
    ApplySettings();
}

World::~World() {
    // Objects go before physics.
    PhysicsAccess::Impl(*_physics).BeginClosing();
    _handles.StopReuse();
    // Done in the body, while the members are still alive, so that code run by a dying object can
    // still reach physics and the handles.
    _scene->DestroyAll();
}

void World::ApplySettings() {
    // Copied, so a new fixedTimestep in _settings reaches _time only when this runs again.
    _time.fixedDeltaTime = _settings.fixedTimestep;
    _physics->SetGravity(_settings.gravity);
}

int World::NameToLayer(const std::string& layerName) const {
    // Without this check an empty name would match the first slot whose own name is empty.
    if (layerName.empty()) return -1;
    for (int i = 0; i < 32; ++i) {
        // The lowest index wins when two layers share a name.
        if (_settings.layerNames[i] == layerName) return i;
    }
    return -1;
}

GameObject& World::CreateGameObject(std::string name, Transform* parent) {
    return _scene->CreateGameObject(std::move(name), parent);
}

void World::Destroy(GameObject& object) {
    _scene->Destroy(object);
}

void World::Destroy(Component& component) {
    _scene->Destroy(component);
}

GameObject* World::Find(const std::string& nameOrPath) const {
    return _scene->Find(nameOrPath);
}

std::vector<GameObject*> World::FindGameObjectsWithTag(const std::string& tag) const {
    return _scene->FindGameObjectsWithTag(tag);
}

std::vector<GameObject*> World::AllObjects() const {
    return _scene->AllObjects();
}

std::vector<GameObject*> World::RootObjects() const {
    return _scene->RootObjects();
}

void World::DontDestroyOnLoad(GameObject& object) {
    _scene->DontDestroyOnLoad(object);
}

std::uint64_t World::SceneVersion() const {
    return _scene->SceneVersion();
}

void World::SetSceneLoader(SceneLoader loader) {
    _scene->SetSceneLoader(std::move(loader));
}

void World::LoadScene(const std::string& sceneName) {
    _scene->LoadScene(sceneName);
}

const std::string& World::ActiveSceneName() const {
    return _scene->ActiveSceneName();
}

void World::SetActiveSceneName(std::string name) {
    _scene->SetActiveSceneName(std::move(name));
}

const std::string& World::PendingSceneLoad() const {
    return _scene->PendingSceneLoad();
}

void World::BeginSceneLoad() {
    _driver->BeginSceneLoad();
}

void World::EndSceneLoad() {
    _driver->EndSceneLoad();
}

const std::string& World::LastSceneLoadError() const {
    return _scene->LastSceneLoadError();
}

void World::Frame(double frameSeconds) {
    _driver->Frame(frameSeconds);
}

void World::SetApplicationPaused(bool paused) {
    _driver->SetApplicationPaused(paused);
}

void World::SetInputSource(IInputSource* source) {
    _driver->SetInputSource(source);
}

FrameStats World::Stats() const {
    return {_time.frameCount, _time.physicsStepCount, _driver->PhysicsStepsLastFrame()};
}

}  // namespace tether

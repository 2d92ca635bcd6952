#include "platform/World.h"

#include <algorithm>

#include "engine/physics/PhysicsAccess.h"

namespace tether {

namespace {
// A frame longer than this is simulated as this long, so a stall cannot owe hundreds of steps.
constexpr double MAX_FRAME_SECONDS = 1.0 / 3.0;
// Absorbs rounding so that a frame of exactly n steps runs n steps.
constexpr double STEP_EPSILON = 1e-9;
}  // namespace

World::World(IClock& clock, Log& log)
    : _clock(clock), _log(log), _mainLoop(clock), _physics(std::make_unique<Physics>()) {
    ApplySettings();
}

World::~World() {
    // Objects go before physics; children are destroyed through their roots.
    PhysicsAccess::Impl(*_physics).BeginClosing();
    std::vector<GameObject*> roots = RootObjects();
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) DestroyNow(**it);
    _objects.clear();
}

void World::ApplySettings() {
    _time.fixedDeltaTime = _settings.fixedTimestep;
    _physics->SetGravity(_settings.gravity);
}

int World::NameToLayer(const std::string& layerName) const {
    if (layerName.empty()) return -1;
    for (int i = 0; i < 32; ++i) {
        if (_settings.layerNames[i] == layerName) return i;
    }
    return -1;
}

GameObject& World::CreateGameObject(std::string name, Transform* parent) {
    _objects.push_back(std::make_unique<GameObject>(*this, std::move(name)));
    GameObject& object = *_objects.back();
    object._objectSlot = _objects.size() - 1;
    AddToTag(object);
    OnHierarchyChanged();
    if (parent) object.GetTransform().SetParent(parent, false);
    return object;
}

void World::Destroy(GameObject& object) {
    if (object._destroyed) return;
    std::vector<GameObject*> stack{&object};
    while (!stack.empty()) {
        GameObject* current = stack.back();
        stack.pop_back();
        current->_destroyed = true;
        for (Transform* child : current->GetTransform().Children()) {
            stack.push_back(&child->GetGameObject());
        }
    }
    object._destroySlot = _destroyQueue.size();
    _destroyQueue.push_back(&object);
}

void World::Destroy(Component& component) {
    if (std::find(_componentDestroyQueue.begin(), _componentDestroyQueue.end(), &component) ==
        _componentDestroyQueue.end()) {
        _componentDestroyQueue.push_back(&component);
    }
}

void World::CollectInScene(Transform& root, std::vector<GameObject*>& out) const {
    out.push_back(&root.GetGameObject());
    for (Transform* child : root.Children()) CollectInScene(*child, out);
}

void World::RefreshSceneOrder() const {
    if (_sceneOrderVersion == _hierarchyVersion) return;
    _roots.clear();
    for (const auto& object : _objects) {
        if (object && !object->GetTransform().Parent()) _roots.push_back(object.get());
    }
    _sceneOrder.clear();
    _sceneOrder.reserve(_objects.size());
    for (GameObject* root : _roots) CollectInScene(root->GetTransform(), _sceneOrder);
    for (std::size_t i = 0; i < _sceneOrder.size(); ++i) _sceneOrder[i]->_sceneRank = i;
    _sceneOrderVersion = _hierarchyVersion;
}

std::vector<GameObject*> World::RootObjects() const {
    RefreshSceneOrder();
    return _roots;
}

std::vector<GameObject*> World::AllObjects() const {
    RefreshSceneOrder();
    return _sceneOrder;
}

GameObject* World::Find(const std::string& nameOrPath) const {
    RefreshSceneOrder();
    if (std::size_t slash = nameOrPath.find('/'); slash != std::string::npos) {
        std::string head = nameOrPath.substr(0, slash);
        for (GameObject* root : _roots) {
            if (root->Name() != head) continue;
            Transform* found = root->GetTransform().Find(nameOrPath.substr(slash + 1));
            if (found && found->GetGameObject().ActiveInHierarchy()) return &found->GetGameObject();
        }
        return nullptr;
    }
    for (GameObject* object : _sceneOrder) {
        if (object->Name() == nameOrPath && object->ActiveInHierarchy()) {
            return object;
        }
    }
    return nullptr;
}

std::vector<GameObject*> World::FindGameObjectsWithTag(const std::string& tag) const {
    std::vector<GameObject*> found;
    auto tagged = _byTag.find(tag);
    if (tagged == _byTag.end()) return found;
    for (GameObject* object : tagged->second) {
        if (object->ActiveInHierarchy()) found.push_back(object);
    }
    RefreshSceneOrder();
    std::sort(found.begin(), found.end(), [](const GameObject* a, const GameObject* b) {
        return a->_sceneRank < b->_sceneRank;
    });
    return found;
}

void World::OnTagChanged(GameObject& object, const std::string& previousTag) {
    ++_sceneVersion;
    RemoveFromTag(object, previousTag);
    AddToTag(object);
}

void World::AddToTag(GameObject& object) {
    auto& tagged = _byTag[object.Tag()];
    object._tagSlot = tagged.size();
    tagged.push_back(&object);
}

void World::RemoveFromTag(GameObject& object, const std::string& tag) {
    auto found = _byTag.find(tag);
    if (found == _byTag.end()) return;
    auto& tagged = found->second;
    std::size_t slot = object._tagSlot;
    if (slot >= tagged.size() || tagged[slot] != &object) return;
    tagged[slot] = tagged.back();
    tagged[slot]->_tagSlot = slot;
    tagged.pop_back();
}

void World::DontDestroyOnLoad(GameObject& object) {
    Transform* root = &object.GetTransform();
    while (root->Parent()) root = root->Parent();
    root->GetGameObject()._persistent = true;
}

void World::LoadScene(const std::string& sceneName) {
    _pendingScene = sceneName;
}

void World::BeginSceneLoad() {
    ++_loadDepth;
}

void World::EndSceneLoad() {
    if (--_loadDepth > 0) return;
    std::vector<Behaviour*> waiting;
    waiting.swap(_awaitingAwake);
    for (Behaviour* behaviour : waiting) {
        if (behaviour->GetGameObject().ActiveInHierarchy()) AwakeAndEnable(*behaviour);
    }
}

void World::OnComponentAdded(Component& component) {
    auto* behaviour = dynamic_cast<Behaviour*>(&component);
    if (!behaviour) return;
    _behavioursDirty = true;
    if (_loadDepth > 0) {
        _awaitingAwake.push_back(behaviour);
    } else if (component.GetGameObject().ActiveInHierarchy()) {
        AwakeAndEnable(*behaviour);
    }
}

void World::AwakeAndEnable(Behaviour& behaviour) {
    if (!behaviour._awoken) {
        behaviour._awoken = true;
        behaviour._awaitingStart = true;
        _pendingStarts.push_back(&behaviour);
        behaviour.Awake();
    }
    if (behaviour._enabled && !behaviour._enableNotified &&
        behaviour.GetGameObject().ActiveInHierarchy()) {
        behaviour._enableNotified = true;
        behaviour.OnEnable();
    }
}

void World::OnObjectActiveChanged(GameObject& object, bool active) {
    ++_sceneVersion;
    for (const auto& component : object.Components()) {
        component->OnActiveChanged(active);
        auto* behaviour = dynamic_cast<Behaviour*>(component.get());
        if (!behaviour) continue;
        if (active) {
            if (_loadDepth == 0) AwakeAndEnable(*behaviour);
        } else if (behaviour->_enableNotified) {
            behaviour->_enableNotified = false;
            behaviour->OnDisable();
        }
    }
}

void World::OnBehaviourEnabledChanged(Behaviour& behaviour) {
    if (behaviour._enabled) {
        if (_loadDepth == 0 && behaviour.GetGameObject().ActiveInHierarchy())
            AwakeAndEnable(behaviour);
    } else if (behaviour._enableNotified) {
        behaviour._enableNotified = false;
        behaviour.OnDisable();
    }
}

const std::vector<Behaviour*>& World::Behaviours() {
    if (_behavioursDirty) {
        _behaviours.clear();
        for (const auto& object : _objects) {
            if (!object) continue;
            for (const auto& component : object->Components()) {
                if (auto* behaviour = dynamic_cast<Behaviour*>(component.get()))
                    _behaviours.push_back(behaviour);
            }
        }
        _behavioursDirty = false;
        _stepListsDirty = true;
    }
    return _behaviours;
}

void World::RunStep(StepList list, void (Behaviour::*step)()) {
    // Rebuilt only here, between passes, so the list never changes under a pass: behaviours
    // made during the pass join at the next one, and none goes before the frame's end.
    if (_behavioursDirty) Behaviours();
    if (_stepListsDirty) {
        constexpr std::uint8_t STEP_BITS[STEP_LISTS] = {
            Behaviour::FIXED_UPDATE_STEP, Behaviour::UPDATE_STEP, Behaviour::LATE_UPDATE_STEP};
        for (int i = 0; i < STEP_LISTS; ++i) {
            _stepLists[i].clear();
            for (Behaviour* behaviour : _behaviours) {
                if (behaviour->_steps & STEP_BITS[i]) _stepLists[i].push_back(behaviour);
            }
        }
        _stepListsDirty = false;
    }
    const std::vector<Behaviour*>& behaviours = _stepLists[list];
    std::uint8_t stepsBefore = 0;
    for (Behaviour* behaviour : behaviours) {
        if (!behaviour->_started || !behaviour->IsActiveAndEnabled()) continue;
        stepsBefore = behaviour->_steps;
        (behaviour->*step)();
        // The default step ran: this behaviour does not override it, and leaves the list.
        if (behaviour->_steps != stepsBefore) _stepListsDirty = true;
    }
}

void World::Retire(Behaviour& behaviour) {
    if (behaviour._enableNotified) {
        behaviour._enableNotified = false;
        behaviour.OnDisable();
    }
    if (behaviour._awoken) behaviour.OnDestroy();
    if (!behaviour._awaitingStart) return;
    behaviour._awaitingStart = false;
    _pendingStarts.erase(std::remove(_pendingStarts.begin(), _pendingStarts.end(), &behaviour),
                         _pendingStarts.end());
}

void World::RunStarts() {
    if (_pendingStarts.empty()) return;
    // In the order of Behaviours(): object creation, then component order.
    auto creationOrder = [](const Behaviour* a, const Behaviour* b) {
        std::uint64_t objectA = a->GetGameObject()._serial;
        std::uint64_t objectB = b->GetGameObject()._serial;
        return objectA != objectB ? objectA < objectB : a->_serial < b->_serial;
    };
    std::vector<Behaviour*> pending;
    pending.swap(_pendingStarts);
    if (!std::is_sorted(pending.begin(), pending.end(), creationOrder))
        std::sort(pending.begin(), pending.end(), creationOrder);
    // Those ready when the pass begins start, in order, unless an earlier start-up turned them
    // off; the rest wait. Start-ups made by a start-up wait for the next frame.
    std::vector<bool> ready;
    ready.reserve(pending.size());
    for (Behaviour* behaviour : pending) ready.push_back(behaviour->IsActiveAndEnabled());
    std::vector<Behaviour*> waiting;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        Behaviour* behaviour = pending[i];
        if (behaviour->_started) {
            behaviour->_awaitingStart = false;
            continue;
        }
        if (!ready[i] || !behaviour->IsActiveAndEnabled()) {
            waiting.push_back(behaviour);
            continue;
        }
        behaviour->_awaitingStart = false;
        behaviour->_started = true;
        behaviour->Start();
    }
    _pendingStarts.insert(_pendingStarts.end(), waiting.begin(), waiting.end());
}

void World::Frame(double frameSeconds) {
    _clock.AdvanceFrame(frameSeconds);
    double scaled = std::min(frameSeconds, MAX_FRAME_SECONDS) * _time.timeScale;
    _time.unscaledDeltaTime = static_cast<float>(frameSeconds);
    _time.deltaTime = static_cast<float>(scaled);
    _time.unscaledTime += frameSeconds;
    _time.time += scaled;
    ++_time.frameCount;

    if (_inputSource) _input.BeginFrame(_inputSource->Sample(_time.time, *this));

    _mainLoop.RunDue();
    RunStarts();

    _accumulator += scaled;
    int steps = 0;
    double fixedStep = _time.fixedDeltaTime;
    if (fixedStep > 0.0) {
        float frameDelta = _time.deltaTime;
        while (_accumulator + STEP_EPSILON >= fixedStep) {
            _accumulator -= fixedStep;
            _time.inFixedStep = true;
            _time.deltaTime = _time.fixedDeltaTime;
            for (auto& hook : beforeFixedStepHooks) hook();
            RunStep(FIXED_UPDATE_LIST, &Behaviour::FixedUpdate);
            PhysicsAccess::Step(*_physics, _time.fixedDeltaTime);
            _time.inFixedStep = false;
            ++_time.physicsStepCount;
            ++steps;
        }
        _time.deltaTime = frameDelta;
    }

    RunStep(UPDATE_LIST, &Behaviour::Update);
    RunStep(LATE_UPDATE_LIST, &Behaviour::LateUpdate);
    DestroyPending();
    if (!_pendingScene.empty()) PerformSceneLoad();

    _physicsStepsLastFrame = steps;
    for (auto& hook : afterFrameHooks) hook();
}

void World::SetApplicationPaused(bool paused) {
    _application.isPaused = paused;
    std::vector<Behaviour*> behaviours = Behaviours();
    for (Behaviour* behaviour : behaviours) {
        if (behaviour->IsActiveAndEnabled()) behaviour->OnApplicationPause(paused);
    }
}

void World::DestroyPending() {
    std::vector<Component*> components;
    components.swap(_componentDestroyQueue);
    for (Component* component : components) {
        GameObject& object = component->GetGameObject();
        if (object.IsDestroyed()) continue;  // goes with its object below
        if (auto* behaviour = dynamic_cast<Behaviour*>(component)) {
            Retire(*behaviour);
            _behavioursDirty = true;
        }
        object.RemoveComponent(*component);
    }
    // In queue order, those queued by the destroy calls included; DestroyNow empties the
    // place of a queued descendant that goes with its parent.
    for (std::size_t i = 0; i < _destroyQueue.size(); ++i) {
        GameObject* object = _destroyQueue[i];
        if (!object) continue;
        _destroyQueue[i] = nullptr;
        object->_destroySlot = GameObject::NO_SLOT;
        DestroyNow(*object);
    }
    _destroyQueue.clear();
    CompactObjects();
}

void World::DestroyNow(GameObject& object) {
    // Children first, last child first, so nothing outlives what it hangs on.
    while (object.GetTransform().ChildCount() > 0) {
        Transform& child = object.GetTransform().GetChild(object.GetTransform().ChildCount() - 1);
        DestroyNow(child.GetGameObject());
    }
    object._destroyed = true;
    _behavioursDirty = true;
    auto& components = object._components;
    for (auto& component : components) {
        if (auto* behaviour = dynamic_cast<Behaviour*>(component.get())) Retire(*behaviour);
    }
    while (!components.empty()) {
        std::unique_ptr<Component> last = std::move(components.back());
        components.pop_back();
        last->OnDetached();
    }
    _awaitingAwake.erase(
        std::remove_if(_awaitingAwake.begin(), _awaitingAwake.end(),
                       [&](Behaviour* b) { return &b->GetGameObject() == &object; }),
        _awaitingAwake.end());
    if (object._destroySlot != GameObject::NO_SLOT) {
        _destroyQueue[object._destroySlot] = nullptr;
        object._destroySlot = GameObject::NO_SLOT;
    }
    object.GetTransform().SetParent(nullptr, false);
    RemoveFromTag(object, object.Tag());
    OnHierarchyChanged();
    // A level goes last made first, so its objects leave from the end of the list.
    std::size_t slot = object._objectSlot;
    _objects[slot].reset();
    if (slot + 1 == _objects.size()) {
        _objects.pop_back();
        while (!_objects.empty() && !_objects.back()) {
            _objects.pop_back();
            --_objectHoles;
        }
    } else {
        ++_objectHoles;
    }
}

void World::CompactObjects() {
    if (_objectHoles * 2 <= _objects.size()) return;
    std::erase_if(_objects, [](const auto& owned) { return !owned; });
    for (std::size_t i = 0; i < _objects.size(); ++i) _objects[i]->_objectSlot = i;
    _objectHoles = 0;
}

void World::PerformSceneLoad() {
    std::string sceneName;
    sceneName.swap(_pendingScene);
    std::vector<GameObject*> roots = RootObjects();
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
        if (!(*it)->_persistent) DestroyNow(**it);
    }
    CompactObjects();
    _lastSceneError.clear();
    if (!_sceneLoader) {
        _lastSceneError = "no scene loader: cannot load scene \"" + sceneName + "\"";
        _log.Error(_lastSceneError);
        return;
    }
    std::string error = _sceneLoader(*this, sceneName);
    if (!error.empty()) {
        _lastSceneError = error;
        _log.Error(error);
        return;
    }
    _activeSceneName = sceneName;
}

}  // namespace tether

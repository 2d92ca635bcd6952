/*
 * Holds the world's objects, answers searches over them and removes them at the end of a frame.
 * Two counters drive its caches: a hierarchy change makes the scene order and the sorted tag lists
 * stale, while a tag or active change makes only the found lists stale, and the next query that
 * needs a stale list rebuilds it. Destroy marks and queues; EndOfFrame empties the queues and then
 * runs a pending scene load. Both lead to DestroyNow, which unlinks an object from its parent, its
 * tag list and the queue before freeing it.
 */
#include "engine/SceneGraph.h"

#include <algorithm>
#include <utility>

#include "engine/WorldParts.h"
#include "engine/physics/PhysicsAccess.h"

namespace tether {

GameObject& SceneGraph::CreateGameObject(std::string name, Transform* parent) {
    _objects.push_back(MakePooled<GameObject>(_pool, _world, std::move(name)));
    GameObject& object = *_objects.back();
    // The index into _objects lets DestroyNow empty the object's place without a search;
    // CompactObjects rewrites it when places move.
    object._objectSlot = _objects.size() - 1;
    AddToTag(object);
    OnHierarchyChanged();
    if (parent) object.GetTransform().SetParent(parent, false);
    return object;
}

// Marks the object and everything below it now, but queues only the object itself, as DestroyNow
// takes the descendants along. An object already marked returns early, so a child of a queued
// parent gets no place of its own.
void SceneGraph::Destroy(GameObject& object) {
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

// The search keeps a component from being queued twice, which would have DestroyPending use it
// again after its removal.
void SceneGraph::Destroy(Component& component) {
    if (std::find(_componentDestroyQueue.begin(), _componentDestroyQueue.end(), &component) ==
        _componentDestroyQueue.end()) {
        _componentDestroyQueue.push_back(&component);
    }
}

void SceneGraph::CollectInScene(Transform& root, std::vector<GameObject*>& out) const {
    out.push_back(&root.GetGameObject());
    for (Transform* child : root.Children()) CollectInScene(*child, out);
}

// Does nothing while the hierarchy version is that of the last count. Otherwise it picks the roots
// in creation order, walks each depth first and stores every object's position as its _sceneRank,
// which the tag sort compares.
void SceneGraph::RefreshSceneOrder() const {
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

std::vector<GameObject*> SceneGraph::RootObjects() const {
    RefreshSceneOrder();
    return _roots;
}

std::vector<GameObject*> SceneGraph::AllObjects() const {
    RefreshSceneOrder();
    return _sceneOrder;
}

// "Level/Crate" asks each root named Level for "Crate" and returns the first active match, so a
// root whose match is inactive does not end the search. A name without a slash gives the first
// active object of that name in scene order.
GameObject* SceneGraph::Find(const std::string& nameOrPath) const {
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

std::vector<GameObject*> SceneGraph::FindGameObjectsWithTag(const std::string& tag) const {
    auto at = _byTag.find(tag);
    if (at == _byTag.end()) return {};
    TaggedObjects& tagged = at->second;
    if (tagged.foundAt == _sceneVersion) return tagged.found;
    RefreshSceneOrder();
    // The order holds while no object joined or left the tag and the hierarchy stayed; an
    // object made active or inactive only changes which of them are found.
    if (tagged.joinedOrLeft || tagged.sortedAt != _hierarchyVersion) {
        tagged.inSceneOrder = tagged.objects;
        std::sort(
            tagged.inSceneOrder.begin(), tagged.inSceneOrder.end(),
            [](const GameObject* a, const GameObject* b) { return a->_sceneRank < b->_sceneRank; });
        tagged.joinedOrLeft = false;
        tagged.sortedAt = _hierarchyVersion;
    }
    tagged.found.clear();
    for (GameObject* object : tagged.inSceneOrder) {
        if (object->ActiveInHierarchy()) tagged.found.push_back(object);
    }
    tagged.foundAt = _sceneVersion;
    return tagged.found;
}

void SceneGraph::OnTagChanged(GameObject& object) {
    ++_sceneVersion;
    // The object still points at its old tag's list, so it can leave that list although Tag()
    // already gives the new tag.
    RemoveFromTag(object);
    AddToTag(object);
}

void SceneGraph::AddToTag(GameObject& object) {
    TaggedObjects& tagged = _byTag[object.Tag()];
    object._tagList = &tagged;
    object._tagSlot = tagged.objects.size();
    tagged.objects.push_back(&object);
    tagged.joinedOrLeft = true;
    // Version 0 is never current, as _sceneVersion starts at 1 and goes up, so this drops the kept
    // answer.
    tagged.foundAt = 0;
}

void SceneGraph::RemoveFromTag(GameObject& object) {
    TaggedObjects* list = std::exchange(object._tagList, nullptr);
    if (!list) return;
    TaggedObjects& tagged = *list;
    std::size_t slot = object._tagSlot;
    if (slot >= tagged.objects.size() || tagged.objects[slot] != &object) return;
    // The last entry fills the gap, which avoids shifting the rest but breaks the order. When A
    // leaves [A, B, C], C moves to slot 0 and is told so; when C leaves, it is moved onto itself
    // and popped.
    tagged.objects[slot] = tagged.objects.back();
    tagged.objects[slot]->_tagSlot = slot;
    tagged.objects.pop_back();
    tagged.joinedOrLeft = true;
    tagged.foundAt = 0;
}

void SceneGraph::DontDestroyOnLoad(GameObject& object) {
    Transform* root = &object.GetTransform();
    while (root->Parent()) root = root->Parent();
    // The mark goes on the root because PerformSceneLoad looks at roots only.
    root->GetGameObject()._persistent = true;
}

void SceneGraph::EndOfFrame() {
    DestroyPending();
    if (!_pendingScene.empty()) PerformSceneLoad();
}

void SceneGraph::DestroyAll() {
    // Children are destroyed through their roots, which are in creation order: the list read
    // from its end, with no count of the scene order first. What goes shortens the list.
    for (std::size_t i = _objects.size(); i-- > 0;) {
        // One DestroyNow can shorten the list by several places, when children made after their
        // root go with it, so the index may now lie past the end.
        if (i >= _objects.size()) continue;
        GameObject* object = _objects[i].get();
        if (object && !object->GetTransform().Parent()) DestroyNow(*object);
    }
    _objects.clear();
}

void SceneGraph::DestroyPending() {
    FrameDriver& driver = WorldParts::Driver(_world);
    std::vector<Component*> components;
    // Swapped out first: a component queued while these are removed waits for the next pass and
    // does not disturb this loop.
    components.swap(_componentDestroyQueue);
    for (Component* component : components) {
        GameObject& object = component->GetGameObject();
        if (object.IsDestroyed()) continue;  // goes with its object below
        if (auto* behaviour = FrameDriver::AsBehaviour(*component)) {
            driver.Retire(*behaviour);
            driver.BehaviourGone(*behaviour);
        }
        object.RemoveComponent(*component);
    }
    // In queue order, those queued by the destroy calls included; DestroyNow empties the
    // place of a queued descendant that goes with its parent.
    for (std::size_t i = 0; i < _destroyQueue.size(); ++i) {
        // Read by index on each turn, as a push during DestroyNow may move the queue's storage.
        GameObject* object = _destroyQueue[i];
        if (!object) continue;
        _destroyQueue[i] = nullptr;
        object->_destroySlot = GameObject::NO_SLOT;
        DestroyNow(*object);
    }
    _destroyQueue.clear();
    CompactObjects();
}

void SceneGraph::DestroyNow(GameObject& object) {
    // Children first, last child first, so nothing outlives what it hangs on.
    while (object.GetTransform().ChildCount() > 0) {
        Transform& child = object.GetTransform().GetChild(object.GetTransform().ChildCount() - 1);
        DestroyNow(child.GetGameObject());
    }
    FrameDriver& driver = WorldParts::Driver(_world);
    object._destroyed = true;
    auto& components = object._components;
    for (auto& component : components) {
        if (auto* behaviour = FrameDriver::AsBehaviour(*component)) {
            driver.Retire(*behaviour);
            driver.BehaviourGone(*behaviour);
        }
    }
    while (!components.empty()) {
        // Taken off the list before OnDetached runs, last one first, so the object no longer lists
        // a component that is being detached.
        std::unique_ptr<Component> last = std::move(components.back());
        components.pop_back();
        last->OnDetached();
    }
    driver.ForgetAwaiting(object);
    if (object._destroySlot != GameObject::NO_SLOT) {
        _destroyQueue[object._destroySlot] = nullptr;
        object._destroySlot = GameObject::NO_SLOT;
    }
    // The child loop above depends on this: a child leaves its parent's list here, and the
    // parent's ChildCount falls towards 0.
    object.GetTransform().SetParent(nullptr, false);
    RemoveFromTag(object);
    OnHierarchyChanged();
    // A level goes last made first, so its objects leave from the end of the list.
    std::size_t slot = object._objectSlot;
    // Frees the object, which is why its slot was read beforehand.
    _objects[slot].reset();
    if (slot + 1 == _objects.size()) {
        _objects.pop_back();
        // Keeps the last place from being a hole. When C goes from [A, hole, C], both places are
        // popped and the hole count falls by one.
        while (!_objects.empty() && !_objects.back()) {
            _objects.pop_back();
            --_objectHoles;
        }
    } else {
        ++_objectHoles;
    }
}

// Of 10 places, 5 holes are left alone and 6 are removed. The order of the remaining objects is
// kept, and their slots are numbered anew.
void SceneGraph::CompactObjects() {
    if (_objectHoles * 2 <= _objects.size()) return;
    std::erase_if(_objects, [](const auto& owned) { return !owned; });
    for (std::size_t i = 0; i < _objects.size(); ++i) _objects[i]->_objectSlot = i;
    _objectHoles = 0;
}

void SceneGraph::PerformSceneLoad() {
    std::string sceneName;
    // Taken out first, so a LoadScene called during this load is kept for a later EndOfFrame.
    sceneName.swap(_pendingScene);
    std::vector<GameObject*> roots = RootObjects();
    std::vector<GameObject*> staying;
    for (GameObject* root : roots) {
        if (root->_persistent) staying.push_back(root);
    }
    PhysicsWorldImpl& physics = PhysicsAccess::Impl(_world.GetPhysics());
    physics.BeginLevelUnload(staying);
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
        if (!(*it)->_persistent) DestroyNow(**it);
    }
    physics.EndLevelUnload();
    CompactObjects();
    _lastSceneError.clear();
    // The old scene is already gone here. On either failure the persistent objects remain and
    // _activeSceneName keeps its former value.
    if (!_sceneLoader) {
        _lastSceneError = "no scene loader: cannot load scene \"" + sceneName + "\"";
        _world.GetLog().Error(_lastSceneError);
        return;
    }
    std::string error = _sceneLoader(_world, sceneName);
    if (!error.empty()) {
        _lastSceneError = error;
        _world.GetLog().Error(error);
        return;
    }
    _activeSceneName = sceneName;
}

}  // namespace tether

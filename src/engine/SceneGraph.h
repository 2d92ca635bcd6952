#pragma once
// The open scene's objects: who exists in which order (creation order, and scene order: the
// roots in creation order, each depth first), the tag lists, the end-of-frame destroy pass and
// which scene is open. One per world, owned by it and reached through WorldParts; main thread
// only.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/BlockPool.h"
#include "platform/World.h"

namespace tether {

// A tag's objects, and the answer to a search for them kept until the scene changes: a game
// asks for its tag's objects whenever the scene has changed, and sorting a level's worth of
// them into scene order each time made a frame of 100,000 tether points.
struct TaggedObjects {
    std::vector<GameObject*> objects;  // any order
    bool joinedOrLeft = true;          // since the last sort
    std::uint64_t sortedAt = 0;        // hierarchy version of the sort
    std::vector<GameObject*> inSceneOrder;
    std::uint64_t foundAt = 0;       // scene version of the answer
    std::vector<GameObject*> found;  // the active ones, in scene order
};

class SceneGraph {
  public:
    explicit SceneGraph(World& world) : _world(world) {}
    SceneGraph(const SceneGraph&) = delete;
    SceneGraph& operator=(const SceneGraph&) = delete;

    GameObject& CreateGameObject(std::string name, Transform* parent);
    void Destroy(GameObject& object);
    void Destroy(Component& component);
    GameObject* Find(const std::string& nameOrPath) const;
    std::vector<GameObject*> FindGameObjectsWithTag(const std::string& tag) const;
    std::vector<GameObject*> AllObjects() const;
    std::vector<GameObject*> RootObjects() const;
    void DontDestroyOnLoad(GameObject& object);
    std::uint64_t SceneVersion() const { return _sceneVersion; }
    // Every object in creation order, with null holes where destroyed ones were.
    const std::vector<PoolPtr<GameObject>>& InCreationOrder() const { return _objects; }

    void SetSceneLoader(World::SceneLoader loader) { _sceneLoader = std::move(loader); }
    void LoadScene(const std::string& sceneName) { _pendingScene = sceneName; }
    const std::string& ActiveSceneName() const { return _activeSceneName; }
    void SetActiveSceneName(std::string name) { _activeSceneName = std::move(name); }
    const std::string& PendingSceneLoad() const { return _pendingScene; }
    const std::string& LastSceneLoadError() const { return _lastSceneError; }

    // The end of a frame: what Destroy queued goes (components, then objects, in queue order),
    // then a scene asked for by LoadScene replaces every object that does not survive loads.
    void EndOfFrame();
    // Every object goes, roots last made first: the world is closing.
    void DestroyAll();

    // Told by objects and transforms.
    void OnTagChanged(GameObject& object);  // it has already taken its new tag
    void OnHierarchyChanged() {
        ++_hierarchyVersion;
        ++_sceneVersion;
    }
    void OnActiveChanged() { ++_sceneVersion; }
    std::uint64_t NextSerial() { return ++_lastSerial; }

  private:
    void CollectInScene(Transform& root, std::vector<GameObject*>& out) const;
    // Recounts the scene order after the hierarchy changed; the queries read it in between.
    void RefreshSceneOrder() const;
    void DestroyPending();
    void DestroyNow(GameObject& object);
    void AddToTag(GameObject& object);
    void RemoveFromTag(GameObject& object);
    // Drops the holes of destroyed objects once they are half the list.
    void CompactObjects();
    void PerformSceneLoad();

    World& _world;
    // The objects' own blocks: freed one by one to the system, each merging with the freed
    // objects beside it, they were a third of a level's teardown.
    BlockPool _pool;
    // Creation order; a destroyed object leaves a hole until holes make up half the list.
    std::vector<PoolPtr<GameObject>> _objects;
    std::size_t _objectHoles = 0;
    std::vector<GameObject*> _destroyQueue;  // null where an object went before its turn
    std::vector<Component*> _componentDestroyQueue;
    std::uint64_t _lastSerial = 0;
    // Each object points at its tag's list (a map keeps its values in place), so that none
    // is looked up by name as it leaves.
    mutable std::unordered_map<std::string, TaggedObjects> _byTag;
    std::uint64_t _hierarchyVersion = 1;
    std::uint64_t _sceneVersion = 1;
    mutable std::uint64_t _sceneOrderVersion = 0;
    mutable std::vector<GameObject*> _sceneOrder;
    mutable std::vector<GameObject*> _roots;
    World::SceneLoader _sceneLoader;
    std::string _activeSceneName;
    std::string _pendingScene;
    std::string _lastSceneError;
};

}  // namespace tether

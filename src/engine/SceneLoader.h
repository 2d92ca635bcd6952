#pragma once
// Scene files: JSON with project settings, objects, their children and components, and
// includes of further files. A file is checked whole before anything is made, so a bad file
// leaves the world as it was and the error names the file, the object and the field.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ComponentRegistry.h"
#include "platform/World.h"

namespace tether {

struct SceneLoadResult {
    std::string error;               // empty on success
    std::vector<GameObject*> roots;  // the root objects made, in file order
    bool Ok() const { return error.empty(); }
};

struct ParsedSceneCache;

// Keeps the files it has parsed (checked whole) and builds a scene again from them as long as
// none of its files changed on disk and the world's settings are those it was parsed against,
// so that a level reload neither reads nor parses. Main thread only.
class SceneLoader {
  public:
    explicit SceneLoader(const ComponentRegistry& registry);
    ~SceneLoader();

    // Loads a scene file into the world; its settings block (if any) replaces the world's.
    SceneLoadResult LoadFile(World& world, const std::filesystem::path& file) const;
    // Same, from text; displayName names it in errors, includes resolve against baseDir.
    SceneLoadResult LoadText(World& world, const std::string& text, const std::string& displayName,
                             const std::filesystem::path& baseDir) const;
    // Makes the objects of a file (a template) under parent, without touching settings.
    SceneLoadResult Instantiate(World& world, const std::filesystem::path& file,
                                Transform* parent) const;

    // A loader for World::LoadScene that finds "<sceneName>.json" in scenesDir.
    World::SceneLoader ByName(std::filesystem::path scenesDir) const;

  private:
    SceneLoadResult LoadFileCached(World& world, const std::filesystem::path& file, bool top,
                                   Transform* parent) const;

    const ComponentRegistry& _registry;
    // Shared with the loaders that ByName hands out.
    std::shared_ptr<ParsedSceneCache> _cache;
};

// Registers the engine's own components (physics, audio, lines, cameras, looks).
void RegisterEngineComponents(ComponentRegistry& registry);

}  // namespace tether

#pragma once
// Scene files: JSON with project settings, objects, their children and components, and
// includes of further files. A file is checked whole before anything is made, so a bad file
// leaves the world as it was and the error names the file, the object and the field.

#include <filesystem>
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

class SceneLoader {
  public:
    explicit SceneLoader(const ComponentRegistry& registry) : _registry(registry) {}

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
    const ComponentRegistry& _registry;
};

// Registers the engine's own components (physics, audio, lines, cameras, looks).
void RegisterEngineComponents(ComponentRegistry& registry);

}  // namespace tether

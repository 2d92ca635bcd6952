#pragma once
// Resources as JSON files under one folder: "Lumafex/Settings" is <root>/Lumafex/Settings.json.
// A record is a flat JSON object of texts, numbers and flags (other members are skipped); a
// template is a scene file whose objects are made with the scene loader. Records and templates
// are read once and again only when their file changes. Main thread only.

#include <filesystem>
#include <map>

#include "engine/FileStamp.h"
#include "engine/SceneLoader.h"
#include "platform/ComponentRegistry.h"
#include "platform/Log.h"
#include "platform/Resources.h"

namespace tether {

class FileResources final : public IResources {
  public:
    FileResources(std::filesystem::path root, const ComponentRegistry& registry,
                  Log* log = nullptr);

    std::optional<ResourceRecord> Load(const std::string& path) const override;
    std::vector<GameObject*> Instantiate(World& world, const std::string& path, Transform* parent,
                                         std::string& error) const override;

    const std::filesystem::path& Root() const { return _root; }

  private:
    // The file for a resource path, or empty when the path would leave the root.
    std::filesystem::path FileFor(const std::string& path) const;

    struct CachedRecord {
        FileStamp file;
        ResourceRecord record;
    };

    std::filesystem::path _root;
    Log* _log;
    SceneLoader _templates;
    mutable std::map<std::string, CachedRecord> _records;  // by resource path, read ones only
};

}  // namespace tether

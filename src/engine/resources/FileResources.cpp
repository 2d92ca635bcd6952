/*
 * Resolves a resource path to a JSON file under the root, then either reads it as a flat record or
 * hands it to the scene loader as a template. Both routes pass through FileFor first, and an empty
 * result from it means the path is refused. Records are cached here by path together with the
 * stamp of the file they came from.
 */
#include "engine/resources/FileResources.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/SceneLoader.h"
#include "json/ParseJson.h"
#include "platform/Log.h"

namespace tether {

FileResources::FileResources(std::filesystem::path root, const ComponentRegistry& registry,
                             Log* log)
    : _root(std::move(root)), _log(log), _templates(registry) {}

std::filesystem::path FileResources::FileFor(const std::string& path) const {
    std::filesystem::path relative(path);
    if (path.empty() || relative.is_absolute()) return {};
    for (const auto& part : relative) {
        if (part == "..") return {};
    }
    // The suffix is appended rather than substituted, so "a.b" becomes "a.b.json".
    return _root / (path + ".json");
}

std::optional<ResourceRecord> FileResources::Load(const std::string& path) const {
    std::filesystem::path file = FileFor(path);
    if (file.empty()) return std::nullopt;
    // One stat tells a cached record is still current and stamps the read when it is not.
    FileStamp stamp = StampOf(file);
    // The stamp was taken before the read, so a file changed in between no longer matches at the
    // next Load and is read again.
    if (auto cached = _records.find(path); cached != _records.end() && cached->second.file == stamp)
        return cached->second.record;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    nlohmann::json root;
    if (!ParseJson(buffer.str(), root) || !root.is_object()) {
        if (_log) _log->Warning(file.string() + ": not a JSON object; resource ignored");
        // Failures are not cached, so a malformed file is parsed and warned about at each Load.
        return std::nullopt;
    }
    ResourceRecord record;
    for (const auto& [key, value] : root.items()) {
        if (value.is_boolean()) {
            record.Set(key, value.get<bool>());
        } else if (value.is_number()) {
            // Integers are stored as doubles too, so those beyond 2^53 can lose digits.
            record.Set(key, value.get<double>());
        } else if (value.is_string()) {
            record.Set(key, value.get<std::string>());
        }
    }
    _records[path] = {std::move(stamp), record};
    return record;
}

std::vector<GameObject*> FileResources::Instantiate(World& world, const std::string& path,
                                                    Transform* parent, std::string& error) const {
    std::filesystem::path file = FileFor(path);
    if (file.empty()) {
        error = "resource \"" + path + "\": not a path inside the resources folder";
        return {};
    }
    SceneLoadResult result = _templates.Instantiate(world, file, parent);
    error = result.error;
    return result.roots;
}

}  // namespace tether

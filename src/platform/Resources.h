#pragma once
// Build data shipped with the game, named by a path without extension ("Lumafex/Settings"):
// flat settings records, and object templates made into the scene on demand. The host supplies
// the implementation as one of the world's services (Services.h). Main thread only.

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Scene.h"

namespace tether {

class World;

// A settings record: named texts, numbers and flags.
class ResourceRecord {
  public:
    using Value = std::variant<bool, double, std::string>;

    void Set(std::string key, Value value) { _values[std::move(key)] = std::move(value); }
    bool Has(const std::string& key) const { return _values.count(key) > 0; }
    // A missing key, or one of another kind, reads as the fallback.
    std::string GetString(const std::string& key, const std::string& fallback = {}) const {
        auto it = _values.find(key);
        if (it == _values.end() || !std::holds_alternative<std::string>(it->second))
            return fallback;
        return std::get<std::string>(it->second);
    }
    bool GetBool(const std::string& key, bool fallback = false) const {
        auto it = _values.find(key);
        if (it == _values.end() || !std::holds_alternative<bool>(it->second)) return fallback;
        return std::get<bool>(it->second);
    }
    double GetNumber(const std::string& key, double fallback = 0.0) const {
        auto it = _values.find(key);
        if (it == _values.end() || !std::holds_alternative<double>(it->second)) return fallback;
        return std::get<double>(it->second);
    }

  private:
    std::map<std::string, Value> _values;
};

class IResources {
  public:
    virtual ~IResources() = default;

    // The record stored under path, or nullopt when there is none (or it cannot be read).
    virtual std::optional<ResourceRecord> Load(const std::string& path) const = 0;
    // Makes the objects of the template stored under path, under parent (null: at the root).
    // Gives the root objects made; on failure none are made and error says why.
    virtual std::vector<GameObject*> Instantiate(World& world, const std::string& path,
                                                 Transform* parent, std::string& error) const = 0;
};

}  // namespace tether

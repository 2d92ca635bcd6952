/*
 * Turns JSON scene files into objects in a world, in two steps: a Parser checks the text against
 * the component registry and the settings and fills a ParsedFile, then Build makes objects from
 * that. The text is first read as a stream; if that gives up, it is read again as one document,
 * and that second read words the error. References stay as text until Build, which checks services
 * and references before it changes the world and sets fields once every component exists. Loads by
 * path keep their ParsedFile in a cache, so an unchanged file goes straight to Build.
 */
#include "engine/SceneLoader.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

#include "engine/FileStamp.h"
#include "engine/NearestName.h"
#include "json/ParseJson.h"

namespace tether {

using nlohmann::json;

namespace {

// One field of a component as the file gives it. A field that names objects keeps the names in
// references and leaves value unset, since those objects are found only during Build. A null
// reference has no names; it holds a null pointer in value and sets isNullReference.
struct FieldEntry {
    const FieldInfo* info = nullptr;
    FieldValue value;                     // references still unresolved
    std::vector<std::string> references;  // for ObjectRef (one, empty for null) and lists
    bool isNullReference = false;
    std::string place;  // for the messages of references
};

// The type, like the info of each field, is a pointer handed out by the registry, so a cached
// parse can be built only while the registry keeps these in place.
struct ComponentEntry {
    const ComponentTypeInfo* type = nullptr;
    bool enabled = true;
    std::vector<FieldEntry> fields;
    std::string place;  // for messages; kept only for types that need services
};

// The initial values are what an object gets when its file leaves the key out. The path joins the
// names from the file's own root downwards, so a Crate under Level has "Level/Crate".
struct ObjectEntry {
    std::string name;
    std::string tag = "Untagged";
    int layer = 0;
    bool active = true;
    Vector3 position;
    Vector3 rotation;
    Vector3 scale = Vector3::One();
    std::vector<ComponentEntry> components;
    std::vector<ObjectEntry> children;
    std::string path;
};

// The names and paths of a file's objects, gathered at the first reference that is checked (a
// level of props names none) and kept with the parsed file for every build of it.
class KnownNames {
  public:
    // The first call fills the set from the given list and later calls do not look at the list
    // again, so one KnownNames must be used with one list of objects.
    bool Has(const std::vector<ObjectEntry>& objects, const std::string& name) {
        if (!_gathered) {
            Gather(objects);
            _gathered = true;
        }
        return _names.count(name) > 0;
    }

  private:
    void Gather(const std::vector<ObjectEntry>& objects) {
        for (const auto& object : objects) {
            _names.insert(object.name);
            // Names and paths share one set, so a reference may say either "Crate" or
            // "Level/Crate".
            _names.insert(object.path);
            Gather(object.children);
        }
    }

    std::set<std::string> _names;
    bool _gathered = false;
};

// What Build needs from a file, with the objects of its includes added after its own. Build takes
// it as const and can use it many times; knownNames is mutable because the first build that checks
// a reference fills it.
struct ParsedFile {
    bool hasSettings = false;
    ProjectSettings settings;
    std::vector<ObjectEntry> objects;
    mutable KnownNames knownNames;  // of objects, for every build of this parse
};

// Gives a value for a message. Text of more than 60 bytes is cut to 57 and three dots, so the
// result is never longer than 60.
std::string Shown(const json& value) {
    std::string text = value.dump();
    if (text.size() > 60) text = text.substr(0, 57) + "...";
    return text;
}

// The engine keeps its numbers as 32-bit floats: a larger one would turn into infinity.
constexpr double MIN_FIXED_TIMESTEP = 0.0001;  // seconds
constexpr double LARGEST_FLOAT = std::numeric_limits<float>::max();
const char* const FLOAT_RANGE = "within \u00b13.4e38 (a 32-bit float)";

bool FitsFloat(const json& number) {
    return std::fabs(number.get<double>()) <= LARGEST_FLOAT;
}

// A JSON number as a float; one out of range comes out at the end of the range (and is refused
// by the checks, which come after the kind of each value is known).
float ToFloat(const json& number) {
    // Clamped before the cast, because converting a double beyond the float range is undefined in
    // C++. A 1e39 comes out as about 3.4e38.
    return static_cast<float>(std::clamp(number.get<double>(), -LARGEST_FLOAT, LARGEST_FLOAT));
}

// A list of numbers, of least to most of them.
bool IsNumberList(const json& value, std::size_t least, std::size_t most) {
    // Both bounds are included: with 3 and 4, [1, 0, 0] and [1, 0, 0, 1] pass while [1, 0] does
    // not.
    if (!value.is_array() || value.size() < least || value.size() > most) return false;
    return std::all_of(value.begin(), value.end(), [](const json& c) { return c.is_number(); });
}

// Every number of a value (itself, or the items of a list) meets pass.
template <class Pass>
bool EveryNumber(const json& value, Pass pass) {
    // Anything that is not a number passes, whether it is the value itself or an item of the list.
    // Kinds are checked elsewhere, so this answers only for the numbers.
    if (value.is_number()) return pass(value);
    if (!value.is_array()) return true;
    for (const json& item : value) {
        if (item.is_number() && !pass(item)) return false;
    }
    return true;
}

// What is wrong with the numbers of a field's value whose kind is right, as the end of a
// message, or empty: out of the field's type, or of its limit.
std::string NumberFault(const FieldInfo& field, const json& value) {
    // "expected a number above 0", or "expected numbers above 0" for a list.
    auto expected = [&](const char* what) {
        return std::string(value.is_array() ? "expected numbers " : "expected a number ") + what +
               ", got " + Shown(value);
    };
    switch (field.kind) {
        case FieldKind::Int:
            // The library stores a whole number without a minus sign as unsigned, so each sort is
            // compared in its own 64-bit type. 3000000000 and -3000000000 are thus both refused
            // before anything is cut down to an int.
            if (value.is_number_integer() &&
                (value.is_number_unsigned()
                     ? value.get<std::uint64_t>() > std::numeric_limits<int>::max()
                     : value.get<std::int64_t>() < std::numeric_limits<int>::min() ||
                           value.get<std::int64_t>() > std::numeric_limits<int>::max())) {
                return "expected a whole number from " +
                       std::to_string(std::numeric_limits<int>::min()) + " to " +
                       std::to_string(std::numeric_limits<int>::max()) + ", got " + Shown(value);
            }
            return {};
        case FieldKind::Float:
        case FieldKind::Vector3:
        case FieldKind::Color:
            break;
        default:
            return {};
    }
    // The range is checked before the limit, so a number that fails both is reported for its
    // range.
    if (!EveryNumber(value, FitsFloat)) return expected(FLOAT_RANGE);
    switch (field.limit) {
        case FieldLimit::Any:
            return {};
        case FieldLimit::Positive:
            // The limit holds for each number of a list on its own: a vector field with the
            // Positive limit refuses [1, 0, 2].
            if (EveryNumber(value, [](const json& n) { return n.get<double>() > 0.0; })) return {};
            return expected("above 0");
        case FieldLimit::NotNegative:
            if (EveryNumber(value, [](const json& n) { return n.get<double>() >= 0.0; })) return {};
            return expected("of 0 or more");
    }
    return {};
}

// Goes down one key or one index. A null comes back as null, so calls can be nested without checks
// between them; a missing key, an index past the end and a plain value give null as well.
const json* Step(const json* at, const std::string& token) {
    if (!at) return nullptr;
    if (at->is_object()) {
        auto found = at->find(token);
        return found == at->end() ? nullptr : &*found;
    }
    if (at->is_array()) {
        std::size_t index = std::strtoul(token.c_str(), nullptr, 10);
        return index < at->size() ? &(*at)[index] : nullptr;
    }
    return nullptr;
}

// Where a path of keys and indices points in a scene file, named as the loader's other messages
// name places: settings.gravity, objects[3] "Player": Rigidbody.mass,
// objects[0].children[1] "Level/Crate": position.
std::string PlaceOf(const json& root, const std::vector<std::string>& path) {
    std::string place;
    const json* at = &root;
    std::size_t i = 0;
    // Three steps are the least that reach inside a listed object: "objects", its index and a key.
    // Shorter paths, and those into settings, are worded by the last loop alone.
    const json* object =
        path.size() >= 3 && path[0] == "objects" ? Step(Step(at, "objects"), path[1]) : nullptr;
    if (object) {
        auto nameOf = [](const json* o) {
            const json* name = Step(o, "name");
            return name && name->is_string() ? name->get<std::string>() : std::string("?");
        };
        place = "objects[" + path[1] + "]";
        std::string objectPath = nameOf(object);
        // Each turn uses up "children" and an index, adding the index to the place and the name to
        // the path. The bound leaves at least one step over, so that something follows the
        // object's name in the message.
        for (i = 2; i + 2 < path.size() && path[i] == "children"; i += 2) {
            const json* child = Step(Step(object, "children"), path[i + 1]);
            if (!child) break;
            place += ".children[" + path[i + 1] + "]";
            objectPath += "/" + nameOf(child);
            object = child;
        }
        place += " \"" + objectPath + "\": ";
        at = object;
        const json* component = i + 2 < path.size() && path[i] == "components"
                                    ? Step(Step(object, "components"), path[i + 1])
                                    : nullptr;
        // With a type at hand the component is named by it: components, 2, mass reads
        // Rigidbody.mass. Without one, i stays where it is and the last loop writes
        // components[2].mass.
        if (const json* type = Step(component, "type"); type && type->is_string()) {
            place += type->get<std::string>() + ".";
            at = component;
            i += 2;
        }
    }
    for (bool first = true; i < path.size(); ++i, first = false) {
        // What the step goes into decides its form: an item of a list gets brackets, a key gets a
        // dot unless it is the first. The place of settings, tags, 1 is settings.tags[1].
        if (at && at->is_array()) {
            place += "[" + path[i] + "]";
        } else {
            place += (first ? "" : ".") + path[i];
        }
        at = Step(at, path[i]);
    }
    return place;
}

// Reads one file with its includes into a ParsedFile. An instance serves a single load, as its
// error, its lists of files and the settings in force carry over from a file to the files it
// includes. When a parse returns false, error holds the message.
class Parser {
  public:
    Parser(const ComponentRegistry& registry, const World& world)
        : _registry(registry), _world(world) {}

    std::string error;
    // The canonical paths of the files now being read, outermost first. An include that leads to
    // one of them is a cycle.
    std::vector<std::string> visiting;
    // Stamped before the read, so that a change during it shows at the next load.
    std::vector<FileStamp> filesRead;

    bool ParseFile(const std::filesystem::path& file, const std::string& displayName,
                   ParsedFile& out, bool top) {
        filesRead.push_back(StampOf(file));
        std::ifstream in(file, std::ios::binary);
        if (!in) return Fail(displayName + ": cannot open the file");
        std::stringstream buffer;
        buffer << in.rdbuf();
        // The file's own folder goes along, as its includes are looked up from there.
        return ParseText(buffer.str(), displayName, file.parent_path(), out, top);
    }

    bool ParseText(const std::string& text, const std::string& displayName,
                   const std::filesystem::path& baseDir, ParsedFile& out, bool top) {
        // Filled by whichever read succeeds and followed only afterwards. By then this file's
        // settings are in force for the included objects, and its own objects stand before theirs
        // in the list.
        std::optional<json> includes;
        if (!ParseStreamed(text, displayName, out, top, includes) &&
            !ParseWhole(text, displayName, out, top, includes)) {
            return false;
        }
        if (!includes) return true;
        return ParseIncludes(*includes, displayName, baseDir, out);
    }

  private:
    class Stream;

    // The file read whole, as one document: every check in the order a reader meets them, so
    // this is what words the message of a faulty file.
    bool ParseWhole(const std::string& text, const std::string& displayName, ParsedFile& out,
                    bool top, std::optional<json>& includes) {
        json root;
        std::vector<JsonDuplicateKey> duplicates;
        if (std::string parseError; !ParseJson(text, root, &parseError, &duplicates)) {
            return Fail(displayName + ": not valid JSON: " + parseError);
        }
        // The parser would keep the later value without a word, and the author meant one.
        if (!duplicates.empty()) {
            const JsonDuplicateKey& twice = duplicates.front();
            return Fail(displayName + ": " + PlaceOf(root, twice.path) +
                        ": given twice (again at line " + std::to_string(twice.line) + ", column " +
                        std::to_string(twice.column) + ")");
        }
        if (!root.is_object()) return Fail(displayName + ": expected a JSON object at the top");
        // ParseSettings and ParseObject begin their messages with this name, so it must be set
        // before either runs.
        _file = displayName;
        for (const auto& [key, value] : root.items()) {
            if (key != "settings" && key != "objects" && key != "include") {
                return Fail(displayName + ": unknown key \"" + key + "\"" +
                            DidYouMean(key, {"settings", "include", "objects"}) +
                            " (expected settings, include, objects)");
            }
        }
        // Settings are taken before objects wherever they stand in the file, so an object may use
        // a tag or layer that is defined further down.
        if (root.contains("settings")) {
            if (!top) return Fail(displayName + ": settings belong in the top scene file only");
            if (!ParseTopSettings(root["settings"], out)) return false;
        }
        if (root.contains("objects")) {
            const json& objects = root["objects"];
            if (!objects.is_array()) return Fail(displayName + ": objects: expected a list");
            for (std::size_t i = 0; i < objects.size(); ++i) {
                if (!ParseListedObject(objects[i], i, out)) return false;
            }
        }
        if (root.contains("include")) includes = std::move(root["include"]);
        return true;
    }

    // Starts from a copy of the world's settings, so a block that gives only gravity keeps the
    // rest. _settings then points into out, which must stay where it is until parsing ends.
    bool ParseTopSettings(const json& settings, ParsedFile& out) {
        out.hasSettings = true;
        out.settings = _world.Settings();
        if (!ParseSettings(settings, out.settings)) return false;
        _settings = &out.settings;
        return true;
    }

    // Both reads come through here, so an object meets the same checks in either. It joins the
    // list only after it has passed them in full.
    bool ParseListedObject(const json& object, std::size_t index, ParsedFile& out) {
        ObjectEntry entry;
        std::string place = "objects[" + std::to_string(index) + "]";
        if (!ParseObject(object, place, "", entry)) return false;
        out.objects.push_back(std::move(entry));
        return true;
    }

    // The file read as it is parsed, each listed object checked as soon as its text ends, so
    // that no document of the whole file is built and freed (a level of 100,000 props spent
    // more time freeing its document than parsing it). Gives up, leaving everything as it
    // found it, at anything the whole read would refuse or weigh in another order: then the
    // whole read runs and words the message.
    bool ParseStreamed(const std::string& text, const std::string& displayName, ParsedFile& out,
                       bool top, std::optional<json>& includes);

    bool ParseIncludes(const json& includes, const std::string& displayName,
                       const std::filesystem::path& baseDir, ParsedFile& out) {
        if (!includes.is_array())
            return Fail(displayName + ": include: expected a list of file names");
        for (const json& entry : includes) {
            if (!entry.is_string())
                return Fail(displayName + ": include: expected a file name, got " + Shown(entry));
            std::filesystem::path includePath = baseDir / entry.get<std::string>();
            // Built from the display name in the same way as the real path, so messages name an
            // included file relative to the name the load was given.
            std::string includeName =
                (std::filesystem::path(displayName).parent_path() / entry.get<std::string>())
                    .string();
            // Links and dots are resolved, so that two spellings of one file give the same key and
            // a cycle is seen through either.
            std::string key = std::filesystem::weakly_canonical(includePath).string();
            // Only files still being read count. The same file may be included twice side by side,
            // as its key is popped after the first time, and its objects are then added twice.
            if (std::find(visiting.begin(), visiting.end(), key) != visiting.end()) {
                return Fail(displayName + ": include: \"" + entry.get<std::string>() +
                            "\" includes itself");
            }
            visiting.push_back(key);
            ParsedFile included;
            // Reading the included file replaces _file with that file's name, so the current one
            // is put back afterwards.
            std::string savedFile = _file;
            if (!ParseFile(includePath, includeName, included, false)) {
                // Which files led to the fault, innermost first, as a compiler says it.
                const std::string chain = " (included from ";
                // The innermost include opens the bracket and each outer one adds to it. A fault
                // in a file included by a.json, itself included by top.json, ends in "(included
                // from a.json, from top.json)".
                if (error.find(chain) == std::string::npos) {
                    error += chain + displayName + ")";
                } else {
                    error.insert(error.size() - 1, ", from " + displayName);
                }
                return false;
            }
            _file = savedFile;
            visiting.pop_back();
            for (auto& object : included.objects) out.objects.push_back(std::move(object));
        }
        return true;
    }

    bool Fail(std::string message) {
        // The first message wins, and the result is false in any case, so a check can fail and
        // return in one statement.
        if (error.empty()) error = std::move(message);
        return false;
    }

    // Empty, or the end of a message.
    static std::string ParseVector(const json& value, Vector3& out) {
        auto expected = [&] { return "expected [x, y, z], got " + Shown(value); };
        if (!IsNumberList(value, 3, 3)) return expected();
        if (!EveryNumber(value, FitsFloat)) {
            return std::string("expected [x, y, z] of numbers ") + FLOAT_RANGE + ", got " +
                   Shown(value);
        }
        // Written only once all three numbers have passed, so a faulty vector leaves out as it
        // was.
        out = {ToFloat(value[0]), ToFloat(value[1]), ToFloat(value[2])};
        return {};
    }

    bool ParseSettings(const json& settings, ProjectSettings& out) {
        std::string where = _file + ": settings";
        if (!settings.is_object()) return Fail(where + ": expected an object");
        for (const auto& [key, value] : settings.items()) {
            if (key == "tags") {
                if (!value.is_array()) return Fail(where + ".tags: expected a list of strings");
                for (const auto& tag : value) {
                    if (!tag.is_string())
                        return Fail(where + ".tags: expected a string, got " + Shown(tag));
                    // Tags are added to those already defined, and one that is there is skipped.
                    // Parsing the same block on top of its own result therefore changes nothing,
                    // which ParsedSceneCache::Entry::Fresh relies on.
                    if (std::find(out.tags.begin(), out.tags.end(), tag.get<std::string>()) ==
                        out.tags.end()) {
                        out.tags.push_back(tag.get<std::string>());
                    }
                }
            } else if (key == "layers") {
                if (!value.is_object())
                    return Fail(where + ".layers: expected an object of index: name");
                for (const auto& [index, name] : value.items()) {
                    int layer = -1;
                    try {
                        // stoi reads "07" as 7 and "3x" as 3, so the number is turned back into
                        // text and compared with the key below, which refuses both. Text that is
                        // no number, or one too large, throws and ends up as -1.
                        layer = std::stoi(index);
                    } catch (...) {
                        layer = -1;
                    }
                    if (layer < 0 || layer > 31 || std::to_string(layer) != index) {
                        return Fail(where + ".layers: \"" + index +
                                    "\" is not a layer index 0..31");
                    }
                    if (!name.is_string())
                        return Fail(where + ".layers." + index + ": expected a name");
                    out.layerNames[layer] = name.get<std::string>();
                }
            } else if (key == "fixedTimestep") {
                // A step far below a frame would make every frame run millions of them.
                if (!value.is_number() || !(value.get<double>() >= MIN_FIXED_TIMESTEP) ||
                    !FitsFloat(value)) {
                    return Fail(where +
                                ".fixedTimestep: expected a positive number of seconds, at "
                                "least 0.0001, got " +
                                Shown(value));
                }
                out.fixedTimestep = ToFloat(value);
            } else if (key == "gravity") {
                if (std::string wrong = ParseVector(value, out.gravity); !wrong.empty())
                    return Fail(where + ".gravity: " + wrong);
            } else if (key == "targetFrameRate") {
                // A field description made for this check alone, so that the setting gets the same
                // range and wording as a component's Int field.
                static const FieldInfo frameRate{"targetFrameRate", FieldKind::Int, {}, {}};
                if (!value.is_number_integer())
                    return Fail(where + ".targetFrameRate: expected an integer, got " +
                                Shown(value));
                if (std::string wrong = NumberFault(frameRate, value); !wrong.empty())
                    return Fail(where + ".targetFrameRate: " + wrong);
                out.targetFrameRate = value.get<int>();
            } else {
                return Fail(where + ": unknown setting \"" + key + "\"" +
                            DidYouMean(key, {"tags", "layers", "fixedTimestep", "gravity",
                                             "targetFrameRate"}));
            }
        }
        return true;
    }

    // Fills entry from one object and calls itself for the children. The name is read ahead of the
    // other keys, because the path and the messages are built from it. On failure entry may be
    // partly filled, and the callers drop it.
    bool ParseObject(const json& object, const std::string& place, const std::string& parentPath,
                     ObjectEntry& entry) {
        if (!object.is_object())
            return Fail(_file + ": " + place + ": expected an object, got " + Shown(object));
        if (!object.contains("name") || !object["name"].is_string() ||
            object["name"].get<std::string>().empty()) {
            return Fail(_file + ": " + place + ": every object needs a \"name\" string");
        }
        entry.name = object["name"].get<std::string>();
        entry.path = parentPath.empty() ? entry.name : parentPath + "/" + entry.name;
        // Worded only for a message, as most objects have none.
        auto where = [&] { return _file + ": " + place + " \"" + entry.path + "\""; };
        for (const auto& [key, value] : object.items()) {
            if (key == "name") continue;
            if (key == "tag") {
                if (!value.is_string())
                    return Fail(where() + ": tag: expected a string, got " + Shown(value));
                entry.tag = value.get<std::string>();
                const auto& tags = Settings().tags;
                // Only a tag given in the file is looked up; the default one is not checked here.
                if (std::find(tags.begin(), tags.end(), entry.tag) == tags.end()) {
                    return Fail(where() + ": tag \"" + entry.tag + "\" is not defined" +
                                DidYouMean(entry.tag, tags) + "; add it to settings.tags");
                }
            } else if (key == "layer") {
                if (value.is_number_integer() && value.get<int>() >= 0 && value.get<int>() < 32) {
                    entry.layer = value.get<int>();
                } else if (value.is_string()) {
                    entry.layer = -1;
                    for (int i = 0; i < 32; ++i) {
                        // The search runs through all 32 layers, so the last one with that name is
                        // taken. The -1 set before it remains when none matches.
                        if (Settings().layerNames[i] == value.get<std::string>()) entry.layer = i;
                    }
                    if (entry.layer < 0) {
                        std::vector<std::string> named;
                        for (const auto& name : Settings().layerNames) {
                            if (!name.empty()) named.push_back(name);
                        }
                        return Fail(where() + ": layer \"" + value.get<std::string>() +
                                    "\" is not defined" +
                                    DidYouMean(value.get<std::string>(), named) +
                                    "; name it in settings.layers");
                    }
                } else {
                    return Fail(where() + ": layer: expected a layer name or an index 0..31, got " +
                                Shown(value));
                }
            } else if (key == "active") {
                if (!value.is_boolean())
                    return Fail(where() + ": active: expected a boolean, got " + Shown(value));
                entry.active = value.get<bool>();
            } else if (key == "position" || key == "rotation" || key == "scale") {
                Vector3& target = key == "position"   ? entry.position
                                  : key == "rotation" ? entry.rotation
                                                      : entry.scale;
                if (std::string wrong = ParseVector(value, target); !wrong.empty())
                    return Fail(where() + ": " + key + ": " + wrong);
            } else if (key == "components") {
                if (!value.is_array()) return Fail(where() + ": components: expected a list");
                for (std::size_t i = 0; i < value.size(); ++i) {
                    ComponentEntry component;
                    // The lambda is passed, not its text, so the place is put into words only if
                    // the component has a fault.
                    if (!ParseComponent(value[i], where, i, component)) return false;
                    entry.components.push_back(std::move(component));
                }
            } else if (key == "children") {
                if (!value.is_array()) return Fail(where() + ": children: expected a list");
                for (std::size_t i = 0; i < value.size(); ++i) {
                    ObjectEntry child;
                    // The place grows by index and the path by name: the second child of
                    // objects[0] "Level" is at objects[0].children[1], and if it is called Crate
                    // its path is Level/Crate.
                    if (!ParseObject(value[i], place + ".children[" + std::to_string(i) + "]",
                                     entry.path, child)) {
                        return false;
                    }
                    entry.children.push_back(std::move(child));
                }
            } else {
                return Fail(where() + ": unknown key \"" + key + "\"" +
                            DidYouMean(key, {"name", "tag", "layer", "active", "position",
                                             "rotation", "scale", "components", "children"}) +
                            " (expected name, tag, layer, active, position, rotation, scale, "
                            "components, children)");
            }
        }
        return true;
    }

    // where() words the object's place for a message.
    template <class Where>
    bool ParseComponent(const json& component, const Where& where, std::size_t index,
                        ComponentEntry& entry) {
        // Messages are worded only when needed: a level has a field for every prop.
        auto place = [&] { return where() + ": components[" + std::to_string(index) + "]"; };
        if (!component.is_object() || !component.contains("type") ||
            !component["type"].is_string()) {
            return Fail(place() + ": expected an object with a \"type\" string");
        }
        std::string typeName = component["type"].get<std::string>();
        entry.type = _registry.Find(typeName);
        if (!entry.type) {
            return Fail(place() + ": unknown component type \"" + typeName + "\"" +
                        DidYouMean(typeName, _registry.TypeNames()));
        }
        // CheckServices needs this place during Build, when the JSON and the where() lambda are
        // gone.
        if (!entry.type->services.empty()) entry.place = place();
        entry.fields.reserve(component.size());
        for (const auto& [key, value] : component.items()) {
            if (key == "type") continue;
            auto fieldPlace = [&, &key = key] { return where() + ": " + typeName + "." + key; };
            // The key switches the whole component on or off, unless the type has a field of that
            // name; then the field takes it.
            if (key == "enabled" && !entry.type->FindField("enabled")) {
                if (!value.is_boolean())
                    return Fail(fieldPlace() + ": expected a boolean, got " + Shown(value));
                value.get_to(entry.enabled);
                continue;
            }
            const FieldInfo* field = entry.type->FindField(key);
            if (!field) {
                std::vector<std::string> fields;
                for (const FieldInfo& known : entry.type->fields) fields.push_back(known.name);
                return Fail(where() + ": " + typeName + " has no field \"" + key + "\"" +
                            DidYouMean(key, fields));
            }
            FieldEntry fieldEntry;
            fieldEntry.info = field;
            // The order of the three checks matters. ConvertValue settles the kind, which
            // NumberFault takes for granted, and NumberFault looks at the JSON itself, so it still
            // sees a number that ToFloat has clamped. WrongName comes last, as it reads the
            // converted value.
            if (!ConvertValue(value, *field, fieldEntry)) {
                return Fail(fieldPlace() + ": expected " + FieldKindName(field->kind) + ", got " +
                            Shown(value));
            }
            if (std::string wrong = NumberFault(*field, value); !wrong.empty()) {
                return Fail(fieldPlace() + ": " + wrong);
            }
            if (std::string wrong = WrongName(*field, fieldEntry); !wrong.empty()) {
                return Fail(fieldPlace() + wrong);
            }
            // References are checked only in Build, so the field's place is worded now and kept
            // for that message.
            if (!fieldEntry.references.empty()) fieldEntry.place = fieldPlace();
            entry.fields.push_back(std::move(fieldEntry));
        }
        // Runs after every field has passed on its own, for faults that show only when fields are
        // seen together. The check gets just the fields that the file gives. If the field it
        // blames is among them, the message shows its value; otherwise the last return words the
        // fault without one.
        if (entry.type->check) {
            SceneFields given;
            for (const FieldEntry& field : entry.fields) given[field.info->name] = field.value;
            if (FieldFault fault = entry.type->check(given); !fault.field.empty()) {
                for (const FieldEntry& field : entry.fields) {
                    if (field.info->name == fault.field) {
                        return Fail(where() + ": " + typeName + "." + field.info->name + ": " +
                                    fault.message + ", got " + Shown(component[field.info->name]));
                    }
                }
                return Fail(where() + ": " + typeName + "." + fault.field + ": " + fault.message);
            }
        }
        return true;
    }

    // A text that is not one of the field's names, as the end of a message; empty when all are.
    static std::string WrongName(const FieldInfo& field, const FieldEntry& entry) {
        // A field without an accepts function takes any text. Where there is one, it is asked
        // about a single text or each text of a list, and a fault in a list is reported with its
        // index, such as [2].
        if (!field.names.accepts) return {};
        auto wrong = [&](const std::string& name, const std::string& where) {
            return where + ": expected " + field.names.expected + ", got " + Shown(json(name)) +
                   DidYouMean(name, field.names.all);
        };
        if (const auto* text = std::get_if<std::string>(&entry.value)) {
            return field.names.accepts(*text) ? std::string() : wrong(*text, "");
        }
        if (const auto* list = std::get_if<std::vector<std::string>>(&entry.value)) {
            for (std::size_t i = 0; i < list->size(); ++i) {
                if (!field.names.accepts((*list)[i])) {
                    return wrong((*list)[i], "[" + std::to_string(i) + "]");
                }
            }
        }
        return {};
    }

    // Returns false when the JSON kind does not suit the field, and the caller words that message.
    // It does not judge ranges, so the values it stores have still to go through NumberFault.
    static bool ConvertValue(const json& value, const FieldInfo& field, FieldEntry& out) {
        switch (field.kind) {
            case FieldKind::Bool:
                if (!value.is_boolean()) return false;
                out.value = value.get<bool>();
                return true;
            case FieldKind::Int:
                // The library counts 2.0 as a floating-point number, so an Int field refuses it
                // although its value is whole.
                if (value.is_number_integer()) {
                    // Kept in 64 bits, so the number stays intact until NumberFault has checked it
                    // against the range of an int.
                    out.value = value.get<std::int64_t>();
                    return true;
                }
                return false;
            case FieldKind::Float:
                if (!value.is_number()) return false;
                out.value = value.get<double>();
                return true;
            case FieldKind::String:
                if (!value.is_string()) return false;
                out.value = value.get<std::string>();
                return true;
            case FieldKind::Vector3: {
                if (!IsNumberList(value, 3, 3)) return false;
                out.value = Vector3{ToFloat(value[0]), ToFloat(value[1]), ToFloat(value[2])};
                return true;
            }
            case FieldKind::Color: {
                if (!IsNumberList(value, 3, 4)) return false;
                // Three numbers are enough for a color; the fourth is then 1.
                Color color{ToFloat(value[0]), ToFloat(value[1]), ToFloat(value[2]),
                            value.size() == 4 ? ToFloat(value[3]) : 1.0f};
                out.value = color;
                return true;
            }
            case FieldKind::ObjectRef:
                // Null is a valid value here, and Build passes it on as a null pointer without
                // looking for a name. Lists of references have no such case: each of their items
                // must be text.
                if (value.is_null()) {
                    out.isNullReference = true;
                    out.value = static_cast<GameObject*>(nullptr);
                    return true;
                }
                if (!value.is_string()) return false;
                out.references = {value.get<std::string>()};
                return true;
            case FieldKind::StringList: {
                if (!value.is_array()) return false;
                std::vector<std::string> list;
                for (const auto& item : value) {
                    if (!item.is_string()) return false;
                    list.push_back(item.get<std::string>());
                }
                out.value = list;
                return true;
            }
            case FieldKind::ObjectRefList:
                if (!value.is_array()) return false;
                for (const auto& item : value) {
                    if (!item.is_string()) return false;
                    out.references.push_back(item.get<std::string>());
                }
                return true;
            case FieldKind::Json:
                // Any kind of JSON is accepted and kept as text, so the parsed file holds no JSON
                // document for it.
                out.value = RawJson{value.dump()};
                return true;
        }
        return false;
    }

    // What the objects are checked against: the top file's own settings once read, else the
    // world's.
    const ProjectSettings& Settings() const { return _settings ? *_settings : _world.Settings(); }

    const ComponentRegistry& _registry;
    const World& _world;
    std::string _file;
    const ProjectSettings* _settings = nullptr;  // the top file's, once read
};

// The events of the library's parser, for the streamed read: the top level is followed here,
// each value of settings and include and each listed object is built as a document of its
// own, and every object's keys are checked for one given twice.
class Parser::Stream {
  public:
    using string_t = json::string_t;

    Stream(Parser& parser, ParsedFile& out, bool top, std::optional<json>& includes)
        : _parser(parser), _out(out), _top(top), _includes(includes) {}

    bool null() {
        return Value([&](Dom& dom) { return dom.null(); });
    }
    bool boolean(bool value) {
        return Value([&](Dom& dom) { return dom.boolean(value); });
    }
    bool number_integer(json::number_integer_t value) {
        return Value([&](Dom& dom) { return dom.number_integer(value); });
    }
    bool number_unsigned(json::number_unsigned_t value) {
        return Value([&](Dom& dom) { return dom.number_unsigned(value); });
    }
    bool number_float(json::number_float_t value, const string_t& text) {
        return Value([&](Dom& dom) { return dom.number_float(value, text); });
    }
    bool string(string_t& value) {
        return Value([&](Dom& dom) { return dom.string(value); });
    }
    bool binary(json::binary_t&) { return false; }

    bool start_object(std::size_t size) {
        // Begin comes first because it reads _open as the depth at which the new value stands.
        // Open then adds the level for what is inside it.
        if (!Begin([&](Dom& dom) { return dom.start_object(size); })) return false;
        Open();
        return true;
    }
    bool key(string_t& name) {
        if (!FirstTime(name)) return false;
        if (_dom) return _dom->key(name);
        if (_open != 1) return false;
        // The top level: only what the whole read takes, and settings before any object.
        if (name == "objects") {
            _next = OBJECTS;
        } else if (name == "settings" && _top && !_objectsBegun) {
            // Settings that follow the objects would come too late for tags and layers already
            // checked. The stream gives up on them, and the whole read takes settings first.
            _next = SETTINGS;
        } else if (name == "include") {
            _next = INCLUDE;
        } else {
            return false;
        }
        return true;
    }
    bool end_object() {
        return End([](Dom& dom) { return dom.end_object(); });
    }
    bool start_array(std::size_t size) {
        if (_open == 0) return false;
        // The list of objects gets a level but no document. Its items then arrive at depth 2 and
        // each becomes a part of its own, built, checked and dropped before the next begins.
        if (!_dom && _open == 1 && _next == OBJECTS) {
            _objectsBegun = true;
            _inObjects = true;
            Open();
            return true;
        }
        if (!Begin([&](Dom& dom) { return dom.start_array(size); })) return false;
        Open();
        return true;
    }
    bool end_array() {
        if (!_dom && _inObjects && _open == 2) {
            _inObjects = false;
            --_open;
            return true;
        }
        return End([](Dom& dom) { return dom.end_array(); });
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

  private:
    using Dom = nlohmann::detail::json_sax_dom_parser<json>;
    enum Part { NONE, SETTINGS, OBJECTS, INCLUDE };
    struct Level {
        std::vector<string_t> keys;  // few: searched in turn
    };
    static constexpr std::size_t MANY_KEYS = 64;

    // A value: the top level, or one begun inside the part being built, or a new part.
    template <class Event>
    bool Value(Event event) {
        // A plain value at the top of the file is refused, as only an object may stand there.
        if (_open == 0 || !Begin(event)) return false;
        // A plain value that is a part of its own is whole at once.
        return _dom && _open == _partDepth ? Finish() : true;
    }

    template <class Event>
    bool Begin(Event event) {
        // Inside a part, the event goes to that part's document. Outside one, the depth tells what
        // begins: at 1 the value of the last top-level key, at 2 an item of the objects list.
        if (_dom) return event(*_dom);
        if (_open == 0) return true;  // the top level itself, an object
        Part part = _open == 1 ? _next : _inObjects && _open == 2 ? OBJECTS : NONE;
        // OBJECTS at depth 1 means that the value of "objects" is not a list, since start_array
        // has already taken that case. The whole read then words the fault.
        if (part == NONE || (part == OBJECTS && _open == 1)) return false;
        _part = part;
        _value = json();
        // The document is written into _value as events arrive, so _value is emptied before this
        // and moved out only after the builder is reset in Finish. The false asks the builder not
        // to throw on its own errors.
        _dom.emplace(_value, false);
        _partDepth = _open;
        return event(*_dom);
    }

    template <class Event>
    bool End(Event event) {
        --_open;
        // With no part being built, the one end allowed here is that of the top-level object,
        // which takes _open from 1 to 0. The end of the objects list is handled in end_array.
        if (!_dom) return _open == 0;
        if (!event(*_dom)) return false;
        // An item of objects begins at depth 2 and its start raises _open to 3. Levels inside it
        // come and go above that, and its own end brings _open back to 2, which is _partDepth, so
        // the item is whole.
        return _open == _partDepth ? Finish() : true;
    }

    bool Finish() {
        // Without a builder, the next event is seen as the start of a new part. A false from the
        // checks below stops the library's parser, and ParseStreamed then undoes what was read.
        _dom.reset();
        json value = std::move(_value);
        switch (_part) {
            case SETTINGS:
                return _parser.ParseTopSettings(value, _out);
            case INCLUDE:
                _includes = std::move(value);
                return true;
            case OBJECTS:
                return _parser.ParseListedObject(value, _index++, _out);
            case NONE:
                break;
        }
        return false;
    }

    void Open() {
        // Levels are reused and not removed when they close, so a list of many objects does not
        // allocate anew for each one. The innermost open level is _levels[_open - 1].
        if (_levels.size() <= _open) _levels.emplace_back();
        _levels[_open++].keys.clear();
    }

    // Gives up at a key given twice, which the whole read reports with its place.
    bool FirstTime(const string_t& name) {
        if (_open == 0) return false;
        Level& level = _levels[_open - 1];
        // Every new key is compared with all those before it, which grows slow for large objects.
        // The 65th key of one object makes the stream give up, and the whole read looks for
        // duplicates instead.
        if (level.keys.size() >= MANY_KEYS) return false;
        if (std::find(level.keys.begin(), level.keys.end(), name) != level.keys.end()) return false;
        level.keys.push_back(name);
        return true;
    }

    Parser& _parser;
    ParsedFile& _out;
    bool _top;
    std::optional<json>& _includes;
    std::vector<Level> _levels;  // kept, with their keys' room, as levels close
    std::size_t _open = 0;       // levels open
    Part _next = NONE;           // the part whose key came last at the top
    Part _part = NONE;           // the part being built
    std::size_t _partDepth = 0;
    // Stays set once the list has begun, while _inObjects drops at the list's end. It is what
    // turns away settings that come later.
    bool _objectsBegun = false;
    bool _inObjects = false;
    // The position of the next item in the list, for the place in its messages.
    std::size_t _index = 0;
    json _value;
    std::optional<Dom> _dom;
};

bool Parser::ParseStreamed(const std::string& text, const std::string& displayName, ParsedFile& out,
                           bool top, std::optional<json>& includes) {
    // An included file keeps the settings of the top file, so giving up must bring back the
    // pointer as it was and not simply clear it.
    const ProjectSettings* settingsBefore = _settings;
    _file = displayName;
    Stream stream(*this, out, top, includes);
    bool read = false;
    try {
        // The return value covers faulty syntax as well as an event method that gave up. An
        // exception from the library while a part is checked counts as giving up too.
        read = json::sax_parse(text, &stream) && error.empty();
    } catch (const json::exception&) {
        read = false;
    }
    if (read) return true;
    // Takes back what a partial read may have left. The whole read appends to out.objects, so
    // objects kept from here would appear twice. The message goes as well: Fail keeps the first
    // one, and this one would hide that of the whole read.
    error.clear();
    out = ParsedFile();
    includes.reset();
    _settings = settingsBefore;
    return false;
}

// Pairs a new object with its entry in the ParsedFile, which must outlive the list.
struct Made {
    GameObject* object;
    const ObjectEntry* entry;
};

// Adds the object to made before its children, so the list runs depth first. ObjectIndex keeps the
// first of several equal names, and Build finds each root at the place where its call began.
void MakeObjects(World& world, const ObjectEntry& entry, Transform* parent,
                 std::vector<Made>& made) {
    GameObject& object = world.CreateGameObject(entry.name, parent);
    object.SetTag(entry.tag);
    object.SetLayer(entry.layer);
    Transform& transform = object.GetTransform();
    transform.SetLocalPosition(entry.position);
    transform.SetLocalEulerAngles(entry.rotation);
    transform.SetLocalScale(entry.scale);
    object.SetActive(entry.active);
    made.push_back({&object, &entry});
    for (const auto& child : entry.children) MakeObjects(world, child, &transform, made);
}

// The paths and names of a set of objects, each kept for the first object in scene order that
// has it (emplace keeps the first), as a scan in scene order would find it.
struct ObjectIndex {
    std::map<std::string, GameObject*> byPath;
    std::map<std::string, GameObject*> byName;

    void Add(GameObject* object) {
        byPath.emplace(object->Path(), object);
        byName.emplace(object->Name(), object);
    }
};

// The objects already in the world, indexed at the first reference that needs them.
class WorldIndex {
  public:
    explicit WorldIndex(const World& world) : _world(world) {}
    // Built at the first call and kept, so it shows the world as it was then; objects made later
    // are not added.
    const ObjectIndex& Get() {
        if (!_built) {
            for (GameObject* object : _world.AllObjects()) _index.Add(object);
            _built = true;
        }
        return _index;
    }

  private:
    const World& _world;
    ObjectIndex _index;
    bool _built = false;
};

// Resolves references among the objects just made first (by path, then by name), then the
// rest of the world (by path, then by name).
class ReferenceIndex {
  public:
    ReferenceIndex(const std::vector<Made>& made, WorldIndex& world) : _world(world) {
        for (const auto& m : made) _made.Add(m.object);
    }
    GameObject* Resolve(const std::string& reference) const {
        // A new object wins over one already in the world. When a template whose field names
        // "Barrel" is made twice, the field of the second copy finds the second Barrel through its
        // name.
        if (auto it = _made.byPath.find(reference); it != _made.byPath.end()) return it->second;
        if (auto it = _made.byName.find(reference); it != _made.byName.end()) return it->second;
        const ObjectIndex& world = _world.Get();
        if (auto it = world.byPath.find(reference); it != world.byPath.end()) return it->second;
        if (auto it = world.byName.find(reference); it != world.byName.end()) return it->second;
        return nullptr;
    }

  private:
    ObjectIndex _made;
    WorldIndex& _world;
};

// A parsed file may be built into any world, so its needs are checked against each one.
std::string CheckServices(const std::vector<ObjectEntry>& objects, const World& world) {
    // Goes through the objects in file order, children after their parent's components, and stops
    // at the first service the world lacks.
    for (const auto& object : objects) {
        for (const auto& component : object.components) {
            for (std::type_index service : component.type->services) {
                if (world.GetServices().Has(service)) continue;
                std::string name = Services::NameOf(service);
                return component.place + ": " + component.type->name + " needs the " + name +
                       " service, which this world was not given: the host adds it with "
                       "GetServices().Add<" +
                       name + ">() before it loads the scene";
            }
        }
        std::string error = CheckServices(object.children, world);
        if (!error.empty()) return error;
    }
    return {};
}

// Returns the message for the first reference that names nothing, or an empty text. The file's own
// names are tried first, so the world is indexed only if one is not among them. A null reference
// has no names to check and passes.
std::string CheckReferences(const std::vector<ObjectEntry>& objects, const ParsedFile& parsed,
                            WorldIndex& world) {
    for (const auto& object : objects) {
        for (const auto& component : object.components) {
            for (const auto& field : component.fields) {
                for (const auto& reference : field.references) {
                    if (parsed.knownNames.Has(parsed.objects, reference)) continue;
                    const ObjectIndex& existing = world.Get();
                    if (!existing.byName.count(reference) && !existing.byPath.count(reference))
                        return field.place + ": no object named \"" + reference + "\"";
                }
            }
        }
        std::string error = CheckReferences(object.children, parsed, world);
        if (!error.empty()) return error;
    }
    return {};
}

SceneLoadResult Build(World& world, const ParsedFile& parsed, Transform* parent,
                      bool applySettings) {
    SceneLoadResult result;
    // The world's objects, indexed at the first reference that is not among the new ones.
    WorldIndex existing(world);
    // Both checks come before the first change to the world, so a file refused by either leaves
    // the world's objects and settings as they were.
    result.error = CheckServices(parsed.objects, world);
    if (!result.Ok()) return result;
    result.error = CheckReferences(parsed.objects, parsed, existing);
    if (!result.Ok()) return result;
    // Applied before any object is made, since the file's objects were checked against these
    // settings. Templates skip this, and their parse refuses a settings block anyway.
    if (applySettings && parsed.hasSettings) {
        world.Settings() = parsed.settings;
        world.ApplySettings();
    }
    // From here to EndSceneLoad there are objects without their components and components without
    // their fields. A return added in between would leave the two calls unmatched.
    world.BeginSceneLoad();
    std::vector<Made> made;
    for (const auto& entry : parsed.objects) {
        // MakeObjects adds a root before its descendants, so the size before the call is the index
        // of the root.
        std::size_t first = made.size();
        MakeObjects(world, entry, parent, made);
        result.roots.push_back(made[first].object);
    }
    // Components after every object exists, fields after every component, so that references
    // to components anywhere in the file resolve.
    std::vector<std::pair<Component*, const ComponentEntry*>> components;
    for (const auto& m : made) {
        for (const auto& componentEntry : m.entry->components) {
            Component& component = m.object->AddComponent(componentEntry.type->create());
            components.push_back({&component, &componentEntry});
        }
    }
    // Indexed at the first reference: a level of props has none.
    std::optional<ReferenceIndex> references;
    auto resolve = [&](const std::string& reference) {
        // Built when the first reference is set, after all objects of the file are in made. It
        // must not be built earlier, as it copies the list into its index only once.
        if (!references) references.emplace(made, existing);
        return references->Resolve(reference);
    };
    for (auto& [component, componentEntry] : components) {
        for (const auto& field : componentEntry->fields) {
            // A null reference fails this test and reaches the last branch, which sets the null
            // pointer kept in value. Names are resolved here, one for a single reference and in
            // file order for a list.
            if (field.info->kind == FieldKind::ObjectRef && !field.isNullReference) {
                field.info->set(*component, resolve(field.references.front()));
            } else if (field.info->kind == FieldKind::ObjectRefList) {
                std::vector<GameObject*> list;
                for (const auto& reference : field.references) list.push_back(resolve(reference));
                field.info->set(*component, list);
            } else {
                field.info->set(*component, field.value);
            }
        }
        // Comes after the fields, so a behaviour that starts disabled has its values by then.
        // Components that are not a Behaviour are left as they are.
        if (componentEntry->enabled) continue;
        if (auto* behaviour = dynamic_cast<Behaviour*>(component)) behaviour->SetEnabled(false);
    }
    world.EndSceneLoad();
    return result;
}

}  // namespace

// Parsed files for reuse, each with what its parse depended on: the stamps of the files read and
// the settings of the world it was checked against. A change in either makes the entry stale,
// because tags and layer names are checked while parsing.
struct ParsedSceneCache {
    struct Entry {
        std::vector<FileStamp> files;  // the file and everything it includes
        ProjectSettings settingsParsedAgainst;
        ParsedFile parsed;

        // Suppose a file defines the tag Enemy and the world did not have it. The first load
        // leaves the world with that tag, so its settings no longer equal those parsed against,
        // but they do equal parsed.settings, and the entry still counts as fresh.
        bool Fresh(const World& world) const {
            // A file's own settings block applies the same way twice, so the world as the
            // last load of it left it parses the same too.
            bool sameSettings = world.Settings() == settingsParsedAgainst ||
                                (parsed.hasSettings && world.Settings() == parsed.settings);
            if (!sameSettings) return false;
            for (const FileStamp& file : files) {
                if (!file.StillCurrent()) return false;
            }
            return true;
        }
    };
    // By absolute path, and whether the file was loaded as a scene (true) or a template.
    std::map<std::pair<std::string, bool>, Entry> entries;
};

// The cache is held by a shared pointer, so copies of a loader, such as the one made in ByName,
// use the same parsed files.
SceneLoader::SceneLoader(const ComponentRegistry& registry)
    : _registry(registry), _cache(std::make_shared<ParsedSceneCache>()) {}

SceneLoader::~SceneLoader() = default;

SceneLoadResult SceneLoader::LoadFileCached(World& world, const std::filesystem::path& file,
                                            bool top, Transform* parent) const {
    // Keyed by the path as given, which costs no look-ups on the disk (a reload names its file
    // the same way each time); a file reached by two names is parsed once per name.
    std::string key = std::filesystem::absolute(file).lexically_normal().string();
    auto cached = _cache->entries.find({key, top});
    if (cached != _cache->entries.end() && cached->second.Fresh(world)) {
        // Even a fresh entry goes through the checks in Build, since the services and the objects
        // of the world may differ from last time.
        return Build(world, cached->second.parsed, parent, top);
    }
    // Copied for the cache entry before Build can replace the world's settings with those of the
    // file.
    ProjectSettings settingsBefore = world.Settings();
    Parser parser(_registry, world);
    ParsedFile parsed;
    // The file's own path goes in first, so that an include leading back to it is recognised.
    if (top) parser.visiting.push_back(std::filesystem::weakly_canonical(file).string());
    if (!parser.ParseFile(file, file.string(), parsed, top)) {
        // A file that no longer parses loses its older entry, and the next load reads it again.
        _cache->entries.erase({key, top});
        return {parser.error, {}};
    }
    ParsedSceneCache::Entry& entry = _cache->entries[{key, top}];
    // Stored before Build and whatever its outcome, so a file refused for a missing service or
    // object need not be parsed again once the world has it. Build reads it from the map, where
    // entries keep their place when others are added.
    entry = {
        std::move(parser.filesRead),
        std::move(settingsBefore),
        std::move(parsed),
    };
    return Build(world, entry.parsed, parent, top);
}

SceneLoadResult SceneLoader::LoadFile(World& world, const std::filesystem::path& file) const {
    return LoadFileCached(world, file, true, nullptr);
}

// Parses on every call, as a text has no file stamp to tell whether it changed. Its includes are
// looked up from baseDir, and displayName stands for the file's name in messages.
SceneLoadResult SceneLoader::LoadText(World& world, const std::string& text,
                                      const std::string& displayName,
                                      const std::filesystem::path& baseDir) const {
    Parser parser(_registry, world);
    ParsedFile parsed;
    if (!parser.ParseText(text, displayName, baseDir, parsed, true)) return {parser.error, {}};
    return Build(world, parsed, nullptr, true);
}

// Loads the file as a template: its roots go under parent, and a settings block in it is an error.
// The cache keeps it apart from the same file loaded as a scene, because the two are parsed by
// different rules.
SceneLoadResult SceneLoader::Instantiate(World& world, const std::filesystem::path& file,
                                         Transform* parent) const {
    return LoadFileCached(world, file, false, parent);
}

World::SceneLoader SceneLoader::ByName(std::filesystem::path scenesDir) const {
    // The returned function holds this copy, so it does not depend on the lifetime of the loader
    // it was made from and still shares its cache. It returns an empty text on success, which
    // SceneGraph::PerformSceneLoad takes as a loaded scene.
    SceneLoader loader = *this;
    return [loader, scenesDir](World& world, const std::string& sceneName) -> std::string {
        // Refused before a path is made of it: "level1" is looked up as level1.json in scenesDir,
        // while "levels/one" and "../one" get the message.
        if (sceneName.empty() || sceneName.find('/') != std::string::npos ||
            sceneName.find("..") != std::string::npos) {
            return "cannot load scene \"" + sceneName + "\": a scene is named by a plain name";
        }
        std::filesystem::path file = scenesDir / (sceneName + ".json");
        // Asked beforehand so that the message names the scene that was requested and the file
        // that was expected.
        if (!std::filesystem::exists(file)) {
            return "cannot load scene \"" + sceneName + "\": no file " + file.string();
        }
        return loader.LoadFile(world, file).error;
    };
}

}  // namespace tether

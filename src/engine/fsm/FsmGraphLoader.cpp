/*
 * Turns the JSON text of a state machine into an FsmGraph, checking names and types on the way.
 * LoadFsmGraph parses the text, or takes a parsed root, and hands it to a Loader that fills the
 * graph in passes: variables, state names, events, transitions, actions, start state. Later passes
 * look up what earlier ones stored, so their order matters. Errors travel as exceptions inside and
 * come out as a returned message, with the graph emptied. FsmGraphTexts keeps parsed texts for
 * reuse.
 */
#include "engine/fsm/FsmGraphLoader.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "json/ParseJson.h"
#include "platform/World.h"

namespace tether {

namespace {

using nlohmann::json;

// Marks errors whose text already says where and what is wrong. LoadFsmGraph returns that text as
// it is, while other exceptions get a prefix.
struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Fallbacks for absent members, alive for the whole load.
const json& EmptyArray() {
    // Static because Member returns its fallback by reference; a temporary would be gone before
    // the caller reads it.
    static const json empty = json::array();
    return empty;
}
const json& EmptyObject() {
    static const json empty = json::object();
    return empty;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string Describe(const json& value) {
    std::string text = value.dump();
    // Keeps messages short: a dump of 41 bytes or more is cut to 37 plus three dots, 40 in all.
    return text.size() > 40 ? text.substr(0, 37) + "..." : text;
}

GameObject* FindObject(World& world, const std::string& nameOrPath) {
    // Two passes over one list, so that a path match anywhere in it beats a name match that comes
    // earlier. Among equals the first in the list wins.
    std::vector<GameObject*> objects = world.AllObjects();
    for (GameObject* object : objects) {
        if (object->Path() == nameOrPath) return object;
    }
    for (GameObject* object : objects) {
        if (object->Name() == nameOrPath) return object;
    }
    return nullptr;
}

// Fills one graph from one root. It keeps references to the registry, world and graph, so these
// must outlive it, and _stateIndex carries state names from the first pass to the later ones.
class Loader {
  public:
    Loader(const FsmActionRegistry& registry, World& world, FsmGraph& graph)
        : _registry(registry), _world(world), _graph(graph) {}

    void Load(const json& root) {
        if (!root.is_object()) throw LoadError("expected an object, got " + Describe(root));
        LoadVariables(Member(root, "variables", EmptyObject()));
        const json& states = Member(root, "states", EmptyArray());
        if (!states.is_array() || states.empty())
            throw LoadError("states: expected a non-empty array");
        // Names first, so that transitions and actions may point forward.
        for (std::size_t i = 0; i < states.size(); ++i) {
            std::string name = StateName(states[i], i);
            // Transitions name their target, so a repeated name would leave the target unclear.
            if (_stateIndex.count(name))
                throw LoadError(At(i, name) + ": a second state of this name");
            _stateIndex[name] = static_cast<int>(i);
            // States are appended in array order to an empty graph, so the index stored above is
            // also the position in _graph.states.
            _graph.states.emplace_back().name = name;
        }
        for (const auto& event : Member(root, "events", EmptyArray())) {
            if (!event.is_string())
                throw LoadError("events: expected event names, got " + Describe(event));
            _graph.events.insert(event.get<std::string>());
        }
        // Transitions come before actions because ReadTransitions also adds its event names to
        // _graph.events. An action may therefore use an event that appears only in a transition,
        // even one of a later state.
        for (std::size_t i = 0; i < states.size(); ++i) {
            ReadTransitions(Member(states[i], "transitions", EmptyObject()),
                            _graph.states[i].transitions,
                            At(i, _graph.states[i].name) + ": transitions");
        }
        ReadTransitions(Member(root, "globalTransitions", EmptyObject()), _graph.globalTransitions,
                        "globalTransitions");
        for (std::size_t i = 0; i < states.size(); ++i) LoadActions(states[i], i);
        // Without this member startState stays 0, the first state. An explicit null is refused
        // here, unlike in members read through Member.
        if (root.contains("startState")) {
            const json& start = root["startState"];
            if (!start.is_string() || !_stateIndex.count(start.get<std::string>())) {
                throw LoadError("startState: no state named " + Describe(start));
            }
            _graph.startState = _stateIndex[start.get<std::string>()];
        }
    }

  private:
    // Treats a null member like an absent one. The result refers into the parsed JSON or to the
    // fallback and is not a copy.
    static const json& Member(const json& object, const char* key, const json& fallback) {
        auto it = object.find(key);
        return it == object.end() || it->is_null() ? fallback : *it;
    }

    static std::string At(std::size_t index, const std::string& name) {
        return "states[" + std::to_string(index) + "] " + Quoted(name);
    }

    // Also proves that the state is an object, which the later passes over the same array rely on.
    static std::string StateName(const json& state, std::size_t index) {
        if (!state.is_object() || !state.contains("name") || !state["name"].is_string()) {
            throw LoadError("states[" + std::to_string(index) +
                            "]: expected an object with a \"name\"");
        }
        return state["name"].get<std::string>();
    }

    void LoadVariables(const json& variables) {
        if (!variables.is_object()) throw LoadError("variables: expected an object");
        for (const auto& [name, value] : Member(variables, "strings", EmptyObject()).items()) {
            if (!value.is_string() && !value.is_null()) {
                throw LoadError("variables.strings." + name + ": expected a text or null, got " +
                                Describe(value));
            }
            auto variable = std::make_shared<FsmValue<NullableText>>();
            variable->name = name;
            // A null leaves the variable at its default value, but the name is still declared and
            // can be referred to.
            if (value.is_string()) variable->value = ToUtf16(value.get<std::string>());
            _graph.strings[name] = std::move(variable);
        }
        for (const auto& [name, value] : Member(variables, "bools", EmptyObject()).items()) {
            if (!value.is_boolean())
                throw LoadError("variables.bools." + name + ": expected a bool, got " +
                                Describe(value));
            // Texts and bools share one set of names, because ReadArgument finds a variable by
            // name alone and needs a single answer.
            if (_graph.strings.count(name))
                throw LoadError("variables.bools." + name + ": also a text variable");
            _graph.bools[name] =
                std::make_shared<FsmValue<bool>>(FsmValue<bool>{name, value.get<bool>()});
        }
    }

    void ReadTransitions(const json& transitions, std::map<std::string, int>& out,
                         const std::string& where) {
        if (!transitions.is_object()) throw LoadError(where + ": expected {\"EVENT\": \"State\"}");
        for (const auto& [event, target] : transitions.items()) {
            if (!target.is_string() || !_stateIndex.count(target.get<std::string>())) {
                throw LoadError(where + "." + event + ": no state named " + Describe(target));
            }
            // With the states "Idle" and "Open", {"GO": "Open"} stores GO -> 1. Targets are
            // resolved to indices here, so state names must all be known by now.
            out[event] = _stateIndex[target.get<std::string>()];
            _graph.events.insert(event);
        }
    }

    // Creates the actions of one state in file order. Variables, events and world objects are
    // looked up while the fields are read, so they must exist before this runs.
    void LoadActions(const json& stateJson, std::size_t stateIndex) {
        FsmState& state = _graph.states[stateIndex];
        const json& actions = Member(stateJson, "actions", EmptyArray());
        if (!actions.is_array())
            throw LoadError(At(stateIndex, state.name) + ": actions: expected an array");
        for (std::size_t i = 0; i < actions.size(); ++i) {
            std::string where = At(stateIndex, state.name) + ": actions[" + std::to_string(i) + "]";
            const json& actionJson = actions[i];
            if (!actionJson.is_object() || !actionJson.contains("type") ||
                !actionJson["type"].is_string()) {
                throw LoadError(where + ": expected an object with a \"type\"");
            }
            std::string type = actionJson["type"].get<std::string>();
            const FsmActionTypeInfo* info = _registry.Find(type);
            if (!info) throw LoadError(where + ": unknown action type " + Quoted(type));
            std::unique_ptr<FsmAction> action = info->create();
            // Reset comes before the fields are set; after them it could wipe what the file gave.
            // Fields the file leaves out keep what Reset left.
            action->Reset();
            for (const auto& [key, value] : actionJson.items()) {
                if (key == "type") continue;
                const FsmFieldInfo* field = info->FindField(key);
                if (!field) throw LoadError(where + " " + type + "." + key + ": no such field");
                // field->kind picks the type that ReadField returns, so a field's kind and its
                // setter must agree.
                field->set(*action, ReadField(*field, value, where + " " + type + "." + key));
            }
            // Both lists grow together, so that actionTypes[i] names the type of actions[i].
            state.actions.push_back(std::move(action));
            state.actionTypes.push_back(type);
        }
    }

    // Returns a pointer into the JSON, valid as long as that value is, or nullptr when the value
    // is not a variable reference. Callers then go on to try other forms.
    const std::string* VariableName(const json& value) const {
        if (!value.is_object()) return nullptr;
        auto it = value.find("variable");
        return it != value.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    }

    // Tells two nulls apart: a bare null gives a default FsmString, while {"value": null} gives
    // one with a typed null text.
    FsmString ReadString(const json& value, const std::string& where) const {
        if (value.is_null()) return {};
        if (value.is_string()) return FsmString::Typed(ToUtf16(value.get<std::string>()));
        if (const std::string* name = VariableName(value)) {
            auto it = _graph.strings.find(*name);
            if (it == _graph.strings.end())
                throw LoadError(where + ": unknown text variable " + Quoted(*name));
            // Hands over the graph's own shared pointer, not a copy of the text, so the field is
            // tied to the variable itself.
            return FsmString(it->second);
        }
        if (value.is_object() && value.size() == 1 && value.contains("value") &&
            value["value"].is_null()) {
            return FsmString::Typed(std::nullopt);
        }
        throw LoadError(where + ": expected a text, {\"variable\": name} or null, got " +
                        Describe(value));
    }

    FsmBool ReadBool(const json& value, const std::string& where) const {
        if (value.is_null()) return {};
        if (value.is_boolean()) return FsmBool::Typed(value.get<bool>());
        if (const std::string* name = VariableName(value)) {
            auto it = _graph.bools.find(*name);
            if (it == _graph.bools.end())
                throw LoadError(where + ": unknown bool variable " + Quoted(*name));
            return FsmBool(it->second);
        }
        throw LoadError(where + ": expected a bool, {\"variable\": name} or null, got " +
                        Describe(value));
    }

    // A variable reference is tried first and stays a handle, to be read when the argument is
    // evaluated. The other forms become fixed values now.
    FsmArgument ReadArgument(const json& value, const std::string& where) const {
        if (const std::string* name = VariableName(value)) {
            if (_graph.strings.count(*name)) return {ReadString(value, where)};
            if (_graph.bools.count(*name)) return {ReadBool(value, where)};
            throw LoadError(where + ": unknown variable " + Quoted(*name));
        }
        if (value.is_boolean()) return {FieldValue(value.get<bool>())};
        // Must come before is_number, which is true for integers too: 3 is kept as a 64-bit
        // integer and 3.0 as a double.
        if (value.is_number_integer()) return {FieldValue(value.get<std::int64_t>())};
        if (value.is_number()) return {FieldValue(value.get<double>())};
        if (value.is_string()) return {FieldValue(value.get<std::string>())};
        // all_of holds for an empty array, so [] is an empty list of texts.
        if (value.is_array() && std::all_of(value.begin(), value.end(),
                                            [](const json& item) { return item.is_string(); })) {
            return {FieldValue(value.get<std::vector<std::string>>())};
        }
        if (value.is_object() && value.contains("object") && value["object"].is_string()) {
            return {FieldValue(ReadObject(value["object"], where))};
        }
        throw LoadError(where +
                        ": expected a bool, number, text, list of texts, {\"variable\": name} or "
                        "{\"object\": name}, got " +
                        Describe(value));
    }

    // Looks the object up at load time, so it must already be in the world. The pointer does not
    // own it.
    GameObject* ReadObject(const json& value, const std::string& where) const {
        if (value.is_null()) return nullptr;
        if (!value.is_string())
            throw LoadError(where + ": expected an object name or null, got " + Describe(value));
        GameObject* object = FindObject(_world, value.get<std::string>());
        if (!object) throw LoadError(where + ": no object named " + Describe(value));
        return object;
    }

    // Converts one JSON value to the type its field kind calls for. Null is accepted for text and
    // bool handles, events and object references; the other kinds need a real value.
    FsmFieldValue ReadField(const FsmFieldInfo& field, const json& value,
                            const std::string& where) const {
        switch (field.kind) {
            case FsmFieldKind::String:
                return ReadString(value, where);
            case FsmFieldKind::Bool:
                return ReadBool(value, where);
            case FsmFieldKind::Event:
                if (value.is_null()) return FsmEvent();
                if (!value.is_string())
                    throw LoadError(where + ": expected an event name or null, got " +
                                    Describe(value));
                // The set holds declared events and those named by transitions, so a misspelt
                // event fails at load.
                if (!_graph.events.count(value.get<std::string>())) {
                    throw LoadError(where + ": unknown event " + Describe(value) +
                                    " (declare it in \"events\")");
                }
                return FsmEvent(value.get<std::string>());
            case FsmFieldKind::PlainBool:
                if (!value.is_boolean())
                    throw LoadError(where + ": expected a bool, got " + Describe(value));
                return value.get<bool>();
            case FsmFieldKind::Float:
                if (!value.is_number())
                    throw LoadError(where + ": expected a number, got " + Describe(value));
                return value.get<float>();
            case FsmFieldKind::Name:
                if (!value.is_string())
                    throw LoadError(where + ": expected a text, got " + Describe(value));
                return value.get<std::string>();
            case FsmFieldKind::Vector3:
                // The size is checked before the elements are indexed, as indexing a const array
                // past its end is undefined.
                if (!value.is_array() || value.size() != 3 || !value[0].is_number() ||
                    !value[1].is_number() || !value[2].is_number()) {
                    throw LoadError(where + ": expected [x, y, z], got " + Describe(value));
                }
                return Vector3{value[0].get<float>(), value[1].get<float>(), value[2].get<float>()};
            case FsmFieldKind::ObjectRef:
                return ReadObject(value, where);
            case FsmFieldKind::Arguments: {
                if (!value.is_array())
                    throw LoadError(where + ": expected an array of arguments, got " +
                                    Describe(value));
                std::vector<FsmArgument> arguments;
                for (std::size_t i = 0; i < value.size(); ++i) {
                    arguments.push_back(
                        ReadArgument(value[i], where + "[" + std::to_string(i) + "]"));
                }
                return arguments;
            }
        }
        throw LoadError(where + ": unsupported field kind");
    }

    const FsmActionRegistry& _registry;
    World& _world;
    FsmGraph& _graph;
    std::map<std::string, int> _stateIndex;
};

}  // namespace

// The whole text is the key, so a changed text is parsed anew. A text that fails to parse gives
// nullptr and is not remembered.
std::shared_ptr<const json> FsmGraphTexts::Parse(const std::string& text) {
    if (auto found = _parsed.find(text); found != _parsed.end()) return found->second;
    auto root = std::make_shared<json>();
    if (!ParseJson(text, *root)) return nullptr;
    // Drops all entries at once when full. Roots handed out earlier stay valid, since their
    // holders share ownership.
    if (_parsed.size() >= MAX_TEXTS) _parsed.clear();
    _parsed.emplace(text, root);
    return root;
}

std::string LoadFsmGraph(const std::string& text, const FsmActionRegistry& registry, World& world,
                         FsmGraph& graph) {
    json root;
    // A failed parse is passed on as a null root, so that both overloads report it with the same
    // message.
    return LoadFsmGraph(ParseJson(text, root) ? &root : nullptr, registry, world, graph);
}

std::string LoadFsmGraph(const json* root, const FsmActionRegistry& registry, World& world,
                         FsmGraph& graph) {
    // Returns before the graph is reset, so invalid JSON leaves the caller's graph as it was.
    if (!root) return "the graph is not valid JSON";
    graph = FsmGraph{};
    // LoadError is caught first because it derives from std::exception, whose handler would
    // otherwise take it and add the prefix. Both handlers empty the graph, so a caller does not
    // see a half-filled one.
    try {
        Loader(registry, world, graph).Load(*root);
    } catch (const LoadError& error) {
        graph = FsmGraph{};
        return error.what();
    } catch (const std::exception& error) {
        graph = FsmGraph{};
        return std::string("unreadable graph: ") + error.what();
    }
    // An empty message means success.
    return {};
}

}  // namespace tether

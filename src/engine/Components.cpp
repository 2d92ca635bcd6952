/*
 * Holds the larger methods of the line renderer and the audio source, and the lookups of the
 * component registry. The registry finds a type or an operation by name in its maps, and a type in
 * turn finds its fields and methods by searching its lists. A name that is not there gives a null
 * pointer, which callers must check.
 */
#include "platform/Audio.h"
#include "platform/ComponentRegistry.h"
#include "platform/Render.h"
#include "platform/World.h"

namespace tether {

// Grows the line as needed: index 5 on an empty line makes six positions, with 0 to 4 left at
// their default. A negative index is ignored, as the cast would turn it into a huge size.
void LineRenderer::SetPosition(int index, Vector3 position) {
    if (index < 0) return;
    auto i = static_cast<std::size_t>(index);
    if (i >= _positions.size()) _positions.resize(i + 1);
    _positions[i] = position;
}

// Only records the play, as a count and the world's time.
void AudioSource::Play() {
    ++_playCount;
    _lastPlayTime = GetWorld().GetTime().time;
}

const char* FieldKindName(FieldKind kind) {
    switch (kind) {
        case FieldKind::Bool:
            return "a boolean";
        case FieldKind::Int:
            return "an integer";
        case FieldKind::Float:
            return "a number";
        case FieldKind::String:
            return "a string";
        case FieldKind::Vector3:
            return "a vector [x, y, z]";
        case FieldKind::Color:
            return "a colour [r, g, b] or [r, g, b, a]";
        case FieldKind::ObjectRef:
            return "an object name or path";
        case FieldKind::StringList:
            return "a list of strings";
        case FieldKind::ObjectRefList:
            return "a list of object names or paths";
        case FieldKind::Json:
            return "a JSON value";
    }
    return "a value";
}

// The first field of that name wins. The pointer is to the entry itself, so it lasts only as long
// as the entry stays in place.
const FieldInfo* ComponentTypeInfo::FindField(const std::string& fieldName) const {
    for (const auto& field : fields) {
        if (field.name == fieldName) return &field;
    }
    return nullptr;
}

const MethodInfo* ComponentTypeInfo::FindMethod(const std::string& methodName) const {
    for (const auto& method : methods) {
        if (method.name == methodName) return &method;
    }
    return nullptr;
}

const ComponentTypeInfo* ComponentRegistry::Find(const std::string& typeName) const {
    auto it = _types.find(typeName);
    return it == _types.end() ? nullptr : it->second.get();
}

// Finds the registered type that describes a component, or null if none does. A component whose
// own class is not registered is described by a registered base.
const ComponentTypeInfo* ComponentRegistry::TypeOf(const Component& component) const {
    const std::type_info& actual = typeid(component);
    const ComponentTypeInfo* match = nullptr;
    for (const auto& [name, info] : _types) {
        if (!info->isInstance(component)) continue;
        // Prefer the exact type; otherwise any registered base.
        if (*info->exactType == actual) return info.get();
        // Keeps the first base met in the map's order but goes on looking, since the exact type
        // may come later.
        if (!match) match = info.get();
    }
    return match;
}

std::vector<std::string> ComponentRegistry::TypeNames() const {
    std::vector<std::string> names;
    for (const auto& [name, info] : _types) names.push_back(name);
    return names;
}

// Registering a name again replaces the earlier operation.
void ComponentRegistry::RegisterOperation(std::string name, Operation operation) {
    _operations[std::move(name)] = std::move(operation);
}

const ComponentRegistry::Operation* ComponentRegistry::FindOperation(
    const std::string& name) const {
    auto it = _operations.find(name);
    return it == _operations.end() ? nullptr : &it->second;
}

}  // namespace tether

/*
 * Holds the lookups behind state machine actions: field kinds to words for messages, type names to
 * type descriptions, and field names to field descriptions. A loader finds a type in the registry,
 * then its fields, and FsmArgument turns a stored argument into a plain value when asked. Both
 * finds return nullptr for an unknown name.
 */
#include "platform/Fsm.h"

namespace tether {

const char* FsmFieldKindName(FsmFieldKind kind) {
    switch (kind) {
        case FsmFieldKind::String:
            return "text handle";
        case FsmFieldKind::Bool:
            return "bool handle";
        case FsmFieldKind::Event:
            return "event";
        case FsmFieldKind::PlainBool:
            return "bool";
        case FsmFieldKind::Float:
            return "number";
        case FsmFieldKind::Name:
            return "text";
        case FsmFieldKind::Vector3:
            return "vector";
        case FsmFieldKind::ObjectRef:
            return "object";
        case FsmFieldKind::Arguments:
            return "arguments";
    }
    // Reached only by a value outside the cases above.
    return "?";
}

FieldValue FsmArgument::Evaluate() const {
    if (const auto* fixed = std::get_if<FieldValue>(&source)) return *fixed;
    // Variables are read at the time of the call, so a later call can give another result.
    if (const auto* text = std::get_if<FsmString>(&source))
        return NullableToUtf8(text->Value(), "");
    return std::get<FsmBool>(source).Value();
}

const FsmFieldInfo* FsmActionTypeInfo::FindField(const std::string& fieldName) const {
    for (const FsmFieldInfo& field : fields) {
        if (field.name == fieldName) return &field;
    }
    return nullptr;
}

const FsmActionTypeInfo* FsmActionRegistry::Find(const std::string& typeName) const {
    auto it = _types.find(typeName);
    // The registry keeps ownership; callers get a plain pointer to its entry.
    return it == _types.end() ? nullptr : it->second.get();
}

std::vector<std::string> FsmActionRegistry::TypeNames() const {
    std::vector<std::string> names;
    for (const auto& [name, info] : _types) names.push_back(name);
    return names;
}

}  // namespace tether

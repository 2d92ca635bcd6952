#pragma once
// Maps the component type names of scene files to factories and named fields, and names the
// operations that scene data (buttons, state machines) may call. Filled once at start-up by
// each subsystem's registration function; read-only afterwards.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <variant>
#include <vector>

#include "platform/Math.h"
#include "platform/Render.h"
#include "platform/Scene.h"

namespace tether {

enum class FieldKind {
    Bool,
    Int,
    Float,
    String,
    Vector3,
    Color,
    ObjectRef,
    StringList,
    ObjectRefList,
    Json
};

const char* FieldKindName(FieldKind kind);

// A JSON text kept as it stood in the scene file, for engine parts with their own format.
struct RawJson {
    std::string text;
};

// A field value as the loader hands it over. References arrive resolved (null when absent).
using FieldValue =
    std::variant<bool, std::int64_t, double, std::string, Vector3, Color, GameObject*,
                 std::vector<std::string>, std::vector<GameObject*>, RawJson>;

// The names a text field (or each text of a list field) may hold: whether a name is one of them,
// and how an error message lists them.
struct FieldNames {
    std::function<bool(const std::string&)> accepts;
    std::string expected;          // "box or sphere"
    std::vector<std::string> all;  // when they can be listed: the names a mistyped one is near
};

// The numbers a number field, or each number of a vector field, may hold beyond being finite,
// checked when a scene file is read.
enum class FieldLimit { Any, Positive, NotNegative };

struct FieldInfo {
    std::string name;
    FieldKind kind;
    std::function<void(Component&, const FieldValue&)> set;
    FieldNames names;  // unset: any text
    FieldLimit limit = FieldLimit::Any;
};

// The fields a scene file gives one component, by name, as the loader read them.
using SceneFields = std::map<std::string, FieldValue>;

// A field that a rule joining several fields of a component finds at fault: its name and the
// end of the message ("expected a number above 0 ..."); an empty name when all is well.
struct FieldFault {
    std::string field;
    std::string message;
};

// Arguments of an operation call: the typed-in or resolved values, in order.
using OperationArgs = std::vector<FieldValue>;

struct MethodInfo {
    std::string name;
    std::function<void(Component&, const OperationArgs&)> call;
};

struct ComponentTypeInfo {
    std::string name;
    std::function<std::unique_ptr<Component>()> create;
    std::function<bool(const Component&)> isInstance;
    const std::type_info* exactType = nullptr;
    std::vector<FieldInfo> fields;
    std::vector<MethodInfo> methods;
    // Unset, or a rule on the fields together, checked when a scene file is read.
    std::function<FieldFault(const SceneFields&)> check;
    // Services of the world the type cannot work without, checked when a scene is loaded.
    std::vector<std::type_index> services;

    const FieldInfo* FindField(const std::string& fieldName) const;
    const MethodInfo* FindMethod(const std::string& methodName) const;
};

namespace detail {
template <class F>
struct FieldTraits;
template <>
struct FieldTraits<bool> {
    static constexpr FieldKind kind = FieldKind::Bool;
    static bool From(const FieldValue& v) { return std::get<bool>(v); }
};
template <>
struct FieldTraits<int> {
    static constexpr FieldKind kind = FieldKind::Int;
    static int From(const FieldValue& v) { return static_cast<int>(std::get<std::int64_t>(v)); }
};
template <>
struct FieldTraits<float> {
    static constexpr FieldKind kind = FieldKind::Float;
    static float From(const FieldValue& v) { return static_cast<float>(std::get<double>(v)); }
};
template <>
struct FieldTraits<double> {
    static constexpr FieldKind kind = FieldKind::Float;
    static double From(const FieldValue& v) { return std::get<double>(v); }
};
template <>
struct FieldTraits<std::string> {
    static constexpr FieldKind kind = FieldKind::String;
    static std::string From(const FieldValue& v) { return std::get<std::string>(v); }
};
template <>
struct FieldTraits<Vector3> {
    static constexpr FieldKind kind = FieldKind::Vector3;
    static Vector3 From(const FieldValue& v) { return std::get<Vector3>(v); }
};
template <>
struct FieldTraits<Color> {
    static constexpr FieldKind kind = FieldKind::Color;
    static Color From(const FieldValue& v) { return std::get<Color>(v); }
};
template <>
struct FieldTraits<GameObject*> {
    static constexpr FieldKind kind = FieldKind::ObjectRef;
    static GameObject* From(const FieldValue& v) { return std::get<GameObject*>(v); }
};
template <>
struct FieldTraits<Transform*> {
    static constexpr FieldKind kind = FieldKind::ObjectRef;
    static Transform* From(const FieldValue& v) {
        GameObject* object = std::get<GameObject*>(v);
        return object ? &object->GetTransform() : nullptr;
    }
};
template <>
struct FieldTraits<std::vector<std::string>> {
    static constexpr FieldKind kind = FieldKind::StringList;
    static std::vector<std::string> From(const FieldValue& v) {
        return std::get<std::vector<std::string>>(v);
    }
};
template <>
struct FieldTraits<std::vector<GameObject*>> {
    static constexpr FieldKind kind = FieldKind::ObjectRefList;
    static std::vector<GameObject*> From(const FieldValue& v) {
        return std::get<std::vector<GameObject*>>(v);
    }
};
template <>
struct FieldTraits<RawJson> {
    static constexpr FieldKind kind = FieldKind::Json;
    static RawJson From(const FieldValue& v) { return std::get<RawJson>(v); }
};
// A reference to a component: the scene names the object, the first component of the type
// on it is taken.
template <class C>
requires std::is_base_of_v<Component, C>
struct FieldTraits<C*> {
    static constexpr FieldKind kind = FieldKind::ObjectRef;
    static C* From(const FieldValue& v) {
        GameObject* object = std::get<GameObject*>(v);
        return object ? object->GetComponent<C>() : nullptr;
    }
};
// A reference that reads as null once its target is destroyed: set as the plain pointer is.
template <class T>
struct FieldTraits<Ref<T>> {
    static constexpr FieldKind kind = FieldTraits<T*>::kind;
    static Ref<T> From(const FieldValue& v) { return Ref<T>(FieldTraits<T*>::From(v)); }
};
template <>
struct FieldTraits<std::vector<Ref<GameObject>>> {
    static constexpr FieldKind kind = FieldKind::ObjectRefList;
    static std::vector<Ref<GameObject>> From(const FieldValue& v) {
        const auto& objects = std::get<std::vector<GameObject*>>(v);
        return {objects.begin(), objects.end()};
    }
};
}  // namespace detail

template <class T>
class ComponentTypeBuilder {
  public:
    explicit ComponentTypeBuilder(ComponentTypeInfo& info) : _info(info) {}

    // The member may belong to a base class of T.
    template <class F, class Owner>
    requires std::is_base_of_v<Owner, T> ComponentTypeBuilder& Field(std::string name,
                                                                     F Owner::*member) {
        using Traits = detail::FieldTraits<F>;
        _info.fields.push_back({std::move(name),
                                Traits::kind,
                                [member](Component& c, const FieldValue& v) {
                                    static_cast<T&>(c).*member = Traits::From(v);
                                },
                                {}});
        return *this;
    }
    // A field written through a setter.
    template <class F>
    ComponentTypeBuilder& Setter(std::string name, std::function<void(T&, F)> set) {
        using Traits = detail::FieldTraits<F>;
        _info.fields.push_back(
            {std::move(name),
             Traits::kind,
             [set](Component& c, const FieldValue& v) { set(static_cast<T&>(c), Traits::From(v)); },
             {}});
        return *this;
    }
    // The field added last takes only these names, checked when a scene file is read.
    ComponentTypeBuilder& Names(std::vector<std::string> names) {
        std::string expected;
        for (std::size_t i = 0; i < names.size(); ++i) {
            expected += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
        }
        Names(
            [names](const std::string& name) {
                for (const auto& allowed : names) {
                    if (allowed == name) return true;
                }
                return false;
            },
            expected);
        _info.fields.back().names.all = std::move(names);
        return *this;
    }
    ComponentTypeBuilder& Names(std::function<bool(const std::string&)> accepts,
                                std::string expected) {
        _info.fields.back().names = {std::move(accepts), std::move(expected), {}};
        return *this;
    }
    // The number field added last (or each number of the vector) must be above 0.
    ComponentTypeBuilder& Positive() {
        _info.fields.back().limit = FieldLimit::Positive;
        return *this;
    }
    // The number field added last (or each number of the vector) must be 0 or more.
    ComponentTypeBuilder& NotNegative() {
        _info.fields.back().limit = FieldLimit::NotNegative;
        return *this;
    }
    // A rule on several fields of the type together, as the scene file gives them.
    ComponentTypeBuilder& Check(std::function<FieldFault(const SceneFields&)> check) {
        _info.check = std::move(check);
        return *this;
    }
    // The type takes each service S from its world's services, which the scene loader checks
    // before it makes anything.
    template <class... S>
    ComponentTypeBuilder& Needs() {
        (_info.services.push_back(std::type_index(typeid(S))), ...);
        return *this;
    }
    ComponentTypeBuilder& Method(std::string name, void (T::*method)()) {
        _info.methods.push_back({std::move(name), [method](Component& c, const OperationArgs&) {
                                     (static_cast<T&>(c).*method)();
                                 }});
        return *this;
    }
    ComponentTypeBuilder& Method(std::string name,
                                 std::function<void(T&, const OperationArgs&)> call) {
        _info.methods.push_back({std::move(name), [call](Component& c, const OperationArgs& args) {
                                     call(static_cast<T&>(c), args);
                                 }});
        return *this;
    }

  private:
    ComponentTypeInfo& _info;
};

class World;

class ComponentRegistry {
  public:
    using Operation = std::function<void(World&, const OperationArgs&)>;

    template <class T>
    ComponentTypeBuilder<T> Register(std::string typeName) {
        return Register<T>(std::move(typeName), [] { return std::make_unique<T>(); });
    }
    // A type whose instances are made with services handed in by the one who registers it.
    template <class T>
    ComponentTypeBuilder<T> Register(std::string typeName,
                                     std::function<std::unique_ptr<T>()> create) {
        auto info = std::make_unique<ComponentTypeInfo>();
        info->name = typeName;
        info->create = [create = std::move(create)]() -> std::unique_ptr<Component> {
            return create();
        };
        info->isInstance = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
        info->exactType = &typeid(T);
        ComponentTypeInfo& ref = *info;
        _types[std::move(typeName)] = std::move(info);
        return ComponentTypeBuilder<T>(ref);
    }
    const ComponentTypeInfo* Find(const std::string& typeName) const;
    // The registered type of a live component (most derived registered match), or null.
    const ComponentTypeInfo* TypeOf(const Component& component) const;
    std::vector<std::string> TypeNames() const;

    // Static operations callable by name ("Lumafex.OnGameStarted").
    void RegisterOperation(std::string name, Operation operation);
    const Operation* FindOperation(const std::string& name) const;

  private:
    std::map<std::string, std::unique_ptr<ComponentTypeInfo>> _types;
    std::map<std::string, Operation> _operations;
};

}  // namespace tether

#pragma once
// The state-machine contract: the action base, the handles through which an action reads and
// writes its machine's values, and the registry that names action types for scene files.
// Machines, their actions and their values belong to the engine's runtime; everything here is
// main-thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/ComponentRegistry.h"
#include "platform/Math.h"
#include "platform/Text.h"

namespace tether {

class FsmAction;
class GameObject;
class Log;
class World;

// Thrown by a handle that is read or written while absent.
class FsmHandleError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

// One value of a machine: a variable (named, shared by every action that refers to it) or a
// value typed into one action's field (no name).
template <class T>
struct FsmValue {
    std::string name;
    T value{};
};

// The handle an action holds for a text or bool value. Default-constructed, it is absent.
template <class T>
class FsmHandle {
  public:
    FsmHandle() = default;
    // A handle on a variable of the machine.
    explicit FsmHandle(std::shared_ptr<FsmValue<T>> variable) : _value(std::move(variable)) {}
    // A handle holding a value typed into the field.
    static FsmHandle Typed(T value) {
        return FsmHandle(std::make_shared<FsmValue<T>>(FsmValue<T>{{}, std::move(value)}));
    }

    bool IsAbsent() const { return _value == nullptr; }
    bool IsVariable() const { return _value && !_value->name.empty(); }
    const std::string& VariableName() const {
        static const std::string NONE;
        return _value ? _value->name : NONE;
    }

    const T& Value() const {
        if (!_value)
            throw FsmHandleError("read of an absent " + std::string(KindName()) + " handle");
        return _value->value;
    }
    void SetValue(T value) {
        if (!_value)
            throw FsmHandleError("write to an absent " + std::string(KindName()) + " handle");
        _value->value = std::move(value);
    }

  private:
    static constexpr const char* KindName() { return std::is_same_v<T, bool> ? "bool" : "text"; }

    std::shared_ptr<FsmValue<T>> _value;
};

using FsmString = FsmHandle<NullableText>;
using FsmBool = FsmHandle<bool>;

// Names one event of the owning machine; absent when default-constructed.
class FsmEvent {
  public:
    FsmEvent() = default;
    explicit FsmEvent(std::string name) : _name(std::move(name)) {}
    bool IsAbsent() const { return _name.empty(); }
    const std::string& Name() const { return _name; }

  private:
    std::string _name;
};

// One argument of an operation call: a typed-in value or a machine variable read at call time.
struct FsmArgument {
    std::variant<FieldValue, FsmString, FsmBool> source;

    // Text variables reach the operation as UTF-8 strings (null as the empty string).
    FieldValue Evaluate() const;
};

// What a machine offers its actions. The runtime implements it.
class IFsm {
  public:
    virtual ~IFsm() = default;
    virtual const std::string& Name() const = 0;
    virtual GameObject& Owner() const = 0;
    virtual World& GetWorld() const = 0;
    virtual Log& GetLog() const = 0;
    virtual TextServices& Text() const = 0;
    // Events sent while the machine runs an action are handled once that action's hook returns,
    // in the order sent.
    virtual void SendEvent(const std::string& eventName) = 0;
    // Records text as an error of the action, in the machine's error list and in the log.
    virtual void ReportError(const FsmAction& action, std::string_view text) = 0;
};

class FsmAction {
  public:
    virtual ~FsmAction() = default;

    // Hooks, in slot order. Reset sets the defaults an editor shows when the action is added;
    // the runtime calls it before it applies the graph's field values. OnEnter runs each time
    // the action's state becomes active; OnUpdate once a frame while the state stays active
    // and the action has not finished.
    virtual void Reset() {}
    virtual void OnEnter() {}
    virtual void OnUpdate() {}

    // Runtime side.
    void AttachTo(IFsm& fsm) { _fsm = &fsm; }
    void BeginVisit() { _finished = false; }
    void MarkFinished() { _finished = true; }
    bool IsFinished() const { return _finished; }

  protected:
    IFsm& Fsm() const { return *_fsm; }
    // An absent event sends nothing.
    void SendEvent(const FsmEvent& event) {
        if (!event.IsAbsent()) _fsm->SendEvent(event.Name());
    }
    // Done for this visit of the state: no more OnUpdate calls.
    void Finish() { _finished = true; }
    void ReportError(std::string_view text) { _fsm->ReportError(*this, text); }

  private:
    IFsm* _fsm = nullptr;
    bool _finished = false;
};

// Field kinds of actions, as scene files give them.
enum class FsmFieldKind {
    String,     // FsmString: {"variable": "name"}, a typed-in text or null (absent)
    Bool,       // FsmBool: {"variable": "name"}, a typed-in bool or null (absent)
    Event,      // FsmEvent: an event name or null (absent)
    PlainBool,  // bool
    Float,      // float
    Name,       // std::string (operation names, axes)
    Vector3,    // Vector3 as [x, y, z]
    ObjectRef,  // GameObject*: an object path or name, null for none
    Arguments,  // std::vector<FsmArgument>: an array of typed-in values or {"variable": ...}
};

const char* FsmFieldKindName(FsmFieldKind kind);

using FsmFieldValue = std::variant<FsmString, FsmBool, FsmEvent, bool, float, std::string, Vector3,
                                   GameObject*, std::vector<FsmArgument>>;

// Editor metadata: the editor reads it; it changes nothing at run time.
struct FsmFieldMetadata {
    bool required = false;
    bool variableOnly = false;  // takes a machine variable rather than a typed-in value
    std::string section;        // heading drawn above the field
    std::string tooltip;
};

struct FsmFieldInfo {
    std::string name;
    FsmFieldKind kind;
    FsmFieldMetadata metadata;
    std::function<void(FsmAction&, FsmFieldValue)> set;
};

struct FsmActionTypeInfo {
    std::string name;
    std::string category;
    std::string description;
    std::function<std::unique_ptr<FsmAction>()> create;
    std::vector<FsmFieldInfo> fields;

    const FsmFieldInfo* FindField(const std::string& fieldName) const;
};

namespace detail {
template <class F>
struct FsmFieldTraits;
template <>
struct FsmFieldTraits<FsmString> {
    static constexpr FsmFieldKind kind = FsmFieldKind::String;
};
template <>
struct FsmFieldTraits<FsmBool> {
    static constexpr FsmFieldKind kind = FsmFieldKind::Bool;
};
template <>
struct FsmFieldTraits<FsmEvent> {
    static constexpr FsmFieldKind kind = FsmFieldKind::Event;
};
template <>
struct FsmFieldTraits<bool> {
    static constexpr FsmFieldKind kind = FsmFieldKind::PlainBool;
};
template <>
struct FsmFieldTraits<float> {
    static constexpr FsmFieldKind kind = FsmFieldKind::Float;
};
template <>
struct FsmFieldTraits<std::string> {
    static constexpr FsmFieldKind kind = FsmFieldKind::Name;
};
template <>
struct FsmFieldTraits<Vector3> {
    static constexpr FsmFieldKind kind = FsmFieldKind::Vector3;
};
template <>
struct FsmFieldTraits<GameObject*> {
    static constexpr FsmFieldKind kind = FsmFieldKind::ObjectRef;
};
template <>
struct FsmFieldTraits<std::vector<FsmArgument>> {
    static constexpr FsmFieldKind kind = FsmFieldKind::Arguments;
};
}  // namespace detail

template <class T>
class FsmActionTypeBuilder {
  public:
    explicit FsmActionTypeBuilder(FsmActionTypeInfo& info) : _info(info) {}

    FsmActionTypeBuilder& Category(std::string category) {
        _info.category = std::move(category);
        return *this;
    }
    FsmActionTypeBuilder& Description(std::string description) {
        _info.description = std::move(description);
        return *this;
    }
    template <class F>
    FsmActionTypeBuilder& Field(std::string name, F T::*member) {
        _info.fields.push_back({std::move(name),
                                detail::FsmFieldTraits<F>::kind,
                                {},
                                [member](FsmAction& action, FsmFieldValue value) {
                                    static_cast<T&>(action).*member = std::get<F>(std::move(value));
                                }});
        return *this;
    }
    // Editor metadata of the field added last.
    FsmActionTypeBuilder& Required() {
        _info.fields.back().metadata.required = true;
        return *this;
    }
    FsmActionTypeBuilder& VariableOnly() {
        _info.fields.back().metadata.variableOnly = true;
        return *this;
    }
    FsmActionTypeBuilder& Section(std::string heading) {
        _info.fields.back().metadata.section = std::move(heading);
        return *this;
    }
    FsmActionTypeBuilder& Tooltip(std::string tooltip) {
        _info.fields.back().metadata.tooltip = std::move(tooltip);
        return *this;
    }

  private:
    FsmActionTypeInfo& _info;
};

// Action types by the names that scene files use. Filled at start-up; read-only afterwards.
class FsmActionRegistry {
  public:
    template <class T>
    FsmActionTypeBuilder<T> Register(std::string typeName) {
        auto info = std::make_unique<FsmActionTypeInfo>();
        info->name = typeName;
        info->create = [] { return std::make_unique<T>(); };
        FsmActionTypeInfo& ref = *info;
        _types[std::move(typeName)] = std::move(info);
        return FsmActionTypeBuilder<T>(ref);
    }
    const FsmActionTypeInfo* Find(const std::string& typeName) const;
    std::vector<std::string> TypeNames() const;

  private:
    std::map<std::string, std::unique_ptr<FsmActionTypeInfo>> _types;
};

}  // namespace tether

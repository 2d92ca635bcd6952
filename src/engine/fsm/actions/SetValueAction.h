#pragma once
// Writes a value into a variable of the machine, once or every frame ("SetStringValue",
// "SetBoolValue").

#include "platform/Fsm.h"

namespace tether {

template <class T>
class SetValueAction : public FsmAction {
  public:
    FsmHandle<T> variable;
    FsmHandle<T> value;
    bool everyFrame = false;

    void Reset() override {
        variable = {};
        value = FsmHandle<T>::Typed(DefaultValue());
        everyFrame = false;
    }
    void OnEnter() override {
        Set();
        if (!everyFrame) Finish();
    }
    void OnUpdate() override { Set(); }

  private:
    // An editor shows the empty text, or false.
    static T DefaultValue() {
        if constexpr (std::is_same_v<T, NullableText>) {
            return std::u16string();
        } else {
            return T{};
        }
    }
    void Set() {
        if (variable.IsAbsent() || value.IsAbsent()) return;
        variable.SetValue(value.Value());
    }
};

using SetStringValue = SetValueAction<NullableText>;
using SetBoolValue = SetValueAction<bool>;

}  // namespace tether

#pragma once
// The user-interface event system: one selected object per event system, selectable controls
// with navigation between them, buttons and text input fields. Main thread only.

#include <string>

#include "platform/Scene.h"
#include "platform/Vector2.h"

namespace tether {

class EventSystem;

struct BaseEventData {
    explicit BaseEventData(EventSystem* system) : eventSystem(system) {}
    EventSystem* eventSystem;
};

enum class PointerButton { Left, Right, Middle };

struct PointerEventData : BaseEventData {
    explicit PointerEventData(EventSystem* system) : BaseEventData(system) {}
    PointerButton button = PointerButton::Left;
    Vector2 position;  // screen pixels
};

class IPointerClickHandler {
  public:
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(PointerEventData& eventData) = 0;
};

class ISelectHandler {
  public:
    virtual ~ISelectHandler() = default;
    virtual void OnSelect(BaseEventData* eventData) = 0;
};

class IDeselectHandler {
  public:
    virtual ~IDeselectHandler() = default;
    virtual void OnDeselect(BaseEventData* eventData) = 0;
};

class EventSystem : public Behaviour {
  public:
    Ref<GameObject> firstSelectedGameObject;  // scene setting

    // Null when nothing is selected or the selected object has been destroyed.
    GameObject* CurrentSelectedGameObject() const;
    // Deselects the old object and selects the new one (null clears the selection).
    void SetSelectedGameObject(GameObject* selected, BaseEventData* eventData = nullptr);
    bool AlreadySelecting() const { return _selecting; }

    // The world's current event system, or null.
    static EventSystem* Current(const World& world);

    // Selects the first-selected object unless something is selected already.
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDetached() override;

  private:
    Ref<GameObject> _selected;  // reads as null once the object is destroyed
    bool _selecting = false;
};

enum class NavigationMode { None, Horizontal, Vertical, Automatic, Explicit };

class Selectable;

struct Navigation {
    NavigationMode mode = NavigationMode::Automatic;
    // Used in explicit mode only.
    Ref<Selectable> selectOnUp;
    Ref<Selectable> selectOnDown;
    Ref<Selectable> selectOnLeft;
    Ref<Selectable> selectOnRight;
};

class Selectable : public Behaviour, public ISelectHandler, public IDeselectHandler {
  public:
    bool interactable = true;
    Navigation navigation;

    bool IsInteractable() const { return interactable; }
    bool IsSelected() const { return _selected; }

    // The control that the focus moves to, or null. Automatic and matching one-axis modes pick
    // the nearest interactable control in that direction, measured between rectangle centres
    // and edges in world space.
    Selectable* FindSelectableOnUp() const;
    Selectable* FindSelectableOnDown() const;
    Selectable* FindSelectableOnLeft() const;
    Selectable* FindSelectableOnRight() const;
    Selectable* FindSelectable(Vector3 worldDirection) const;

    void OnSelect(BaseEventData* eventData) override;
    void OnDeselect(BaseEventData* eventData) override;

  private:
    bool _selected = false;
};

// Calls an operation of the scene data when clicked: a method of a component on
// onClickTarget ("ButtonScript.LoadStage1"), or a static operation when there is no target.
class Button : public Selectable, public IPointerClickHandler {
  public:
    Ref<GameObject> onClickTarget;
    std::string onClickOperation;

    void OnPointerClick(PointerEventData& eventData) override;
    // Runs the operation; logs a warning naming the button when it cannot be found.
    void Press();
    int PressCount() const { return _pressCount; }

  private:
    int _pressCount = 0;
};

// A single-line text field. A pointer click or the selection puts it into editing, losing the
// selection ends editing.
class InputField : public Selectable, public IPointerClickHandler {
  public:
    std::string text;

    bool IsFocused() const { return _editing; }
    void ActivateInputField();
    void DeactivateInputField() { _editing = false; }

    void OnPointerClick(PointerEventData& eventData) override;
    void OnSelect(BaseEventData* eventData) override;
    void OnDeselect(BaseEventData* eventData) override;
    void OnDisable() override { _editing = false; }

  private:
    bool _editing = false;
};

}  // namespace tether

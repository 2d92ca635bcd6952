/*
 * Tells the component registry how scene data reaches the user-interface components and the 2D box
 * collider. Plain members are bound directly, while values that need converting or sit inside
 * another struct go through setter lambdas. The fields shared by the selectable controls are bound
 * by one template, applied to each of the three types.
 */
#include "engine/ui/UiRegistration.h"

#include <string>

#include "platform/Physics2D.h"
#include "platform/Ui.h"
#include "platform/UiEvents.h"
#include "platform/UiGraphics.h"

namespace tether {

namespace {

// Drops z, so a scene value of [200, 50, 0] becomes (200, 50).
Vector2 Xy(Vector3 v) {
    return {v.x, v.y};
}

// The match is exact and case-sensitive; a name not listed, such as "vertical" or an empty one,
// gives Automatic without an error.
NavigationMode NavigationModeFromName(const std::string& name) {
    if (name == "None") return NavigationMode::None;
    if (name == "Horizontal") return NavigationMode::Horizontal;
    if (name == "Vertical") return NavigationMode::Vertical;
    if (name == "Explicit") return NavigationMode::Explicit;
    return NavigationMode::Automatic;
}

// Returns the builder it was given, so that a caller can go on chaining the fields of its own
// type.
template <class T>
ComponentTypeBuilder<T>& SelectableFields(ComponentTypeBuilder<T>& builder) {
    // For a type that inherits the member, &T::interactable has the base class's pointer type; the
    // cast makes it a pointer to a member of T. The navigation values lie one struct deeper, where
    // a plain member pointer cannot reach, so they use setters. The four links take effect only in
    // the Explicit mode.
    return builder.Field("interactable", static_cast<bool T::*>(&T::interactable))
        .template Setter<std::string>(
            "navigationMode",
            [](T& s, std::string mode) { s.navigation.mode = NavigationModeFromName(mode); })
        .template Setter<Selectable*>("selectOnUp",
                                      [](T& s, Selectable* v) { s.navigation.selectOnUp = v; })
        .template Setter<Selectable*>("selectOnDown",
                                      [](T& s, Selectable* v) { s.navigation.selectOnDown = v; })
        .template Setter<Selectable*>("selectOnLeft",
                                      [](T& s, Selectable* v) { s.navigation.selectOnLeft = v; })
        .template Setter<Selectable*>("selectOnRight",
                                      [](T& s, Selectable* v) { s.navigation.selectOnRight = v; });
}

}  // namespace

void RegisterUiEngineComponents(ComponentRegistry& registry) {
    // These go through the rectangle's own Set methods rather than to its members, and each takes
    // a Vector3 because scene files write 2-vectors with a third component.
    registry.Register<RectTransform>("RectTransform")
        .Setter<Vector3>("sizeDelta", [](RectTransform& r, Vector3 v) { r.SetSizeDelta(Xy(v)); })
        .Setter<Vector3>("anchorMin", [](RectTransform& r, Vector3 v) { r.SetAnchorMin(Xy(v)); })
        .Setter<Vector3>("anchorMax", [](RectTransform& r, Vector3 v) { r.SetAnchorMax(Xy(v)); })
        .Setter<Vector3>("pivot", [](RectTransform& r, Vector3 v) { r.SetPivot(Xy(v)); })
        .Setter<Vector3>("anchoredPosition",
                         [](RectTransform& r, Vector3 v) { r.SetAnchoredPosition(Xy(v)); });

    registry.Register<EventSystem>("EventSystem")
        .Field("firstSelectedGameObject", &EventSystem::firstSelectedGameObject);

    // SelectableFields takes its builder by non-const reference, so each builder is held in a
    // named variable first.
    auto selectable = registry.Register<Selectable>("Selectable");
    SelectableFields(selectable);
    auto button = registry.Register<Button>("Button");
    SelectableFields(button)
        .Field("onClickTarget", &Button::onClickTarget)
        .Field("onClickOperation", &Button::onClickOperation)
        .Method("Press", &Button::Press);
    auto inputField = registry.Register<InputField>("InputField");
    SelectableFields(inputField).Field("text", &InputField::text);

    // As with interactable, the cast fixes the class type of the member pointer in case color is
    // declared in a base.
    registry.Register<Image>("Image").Field("color", static_cast<Color Image::*>(&Image::color));
    registry.Register<Text>("Text")
        .Field("color", static_cast<Color Text::*>(&Text::color))
        .Field("text", &Text::text)
        .Field("fontSize", &Text::fontSize);

    // Size and offset are plain members here, and are set through lambdas only to drop z.
    registry.Register<BoxCollider2D>("BoxCollider2D")
        .Setter<Vector3>("size", [](BoxCollider2D& c, Vector3 v) { c.size = Xy(v); })
        .Setter<Vector3>("offset", [](BoxCollider2D& c, Vector3 v) { c.offset = Xy(v); })
        .Field("isTrigger", &BoxCollider2D::isTrigger);
}

}  // namespace tether

/*
 * Collects the children to lay out and keeps the UiSystem informed of when this group needs a
 * rebuild or should be forgotten.
 */
#include "platform/Ui.h"
#include "platform/World.h"

namespace tether {

void LayoutGroup::CalculateLayoutInputHorizontal() {
    // Rebuilt from scratch on each call: direct children only, active and with a RectTransform.
    _rectChildren.clear();
    for (Transform* child : GetTransform().Children()) {
        GameObject& object = child->GetGameObject();
        if (!object.ActiveInHierarchy()) continue;
        if (auto* rect = object.GetComponent<RectTransform>()) _rectChildren.push_back(rect);
    }
}

void LayoutGroup::OnEnable() {
    SetDirty();
}

void LayoutGroup::OnDisable() {
    tracker.Clear();
    if (auto* ui = GetWorld().GetServices().Find<UiSystem>()) ui->ForgetLayout(*this);
}

void LayoutGroup::OnDetached() {
    if (auto* ui = GetWorld().GetServices().Find<UiSystem>()) ui->ForgetLayout(*this);
}

void LayoutGroup::SetDirty() {
    // An inactive group asks for nothing; OnEnable marks it later.
    if (!IsActiveAndEnabled()) return;
    if (auto* ui = GetWorld().GetServices().Find<UiSystem>()) ui->MarkLayoutForRebuild(*this);
}

}  // namespace tether

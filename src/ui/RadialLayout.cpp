/*
 * Places the children in their order at angles that begin at StartAngle and grow by a fixed step,
 * recording with the tracker which properties of each child the layout drives. Each pass clears
 * the tracker and starts afresh.
 */
#include "ui/RadialLayout.h"

#include <cmath>

namespace tether {

void RadialLayout::OnEnable() {
    LayoutGroup::OnEnable();
    CalculateRadial();
}

void RadialLayout::CalculateRadial() {
    tracker.Clear();
    Transform& panel = GetTransform();
    int childCount = panel.ChildCount();
    if (childCount == 0) return;

    // With one child the step is never used; 0 keeps the division away from zero.
    float step = childCount > 1 ? (MaxAngle - MinAngle) / static_cast<float>(childCount - 1) : 0.0f;
    // MinAngle and MaxAngle count only through their difference. Five children with 0 and 180 get
    // a step of 45, so with a StartAngle of 90 they sit at 90, 135, 180, 225 and 270.
    float angle = StartAngle;
    for (int i = 0; i < childCount; ++i) {
        auto* child = panel.GetChild(i).GetGameObject().GetComponent<RectTransform>();
        if (!child) continue;
        tracker.Add(*this, *child, DRIVEN_ANCHORS | DRIVEN_ANCHORED_POSITION | DRIVEN_PIVOT);
        Vector3 direction{std::cos(angle * DEG_TO_RAD), std::sin(angle * DEG_TO_RAD), 0.0f};
        child->GetTransform().SetLocalPosition(direction * fDistance);
        Vector2 centre{0.5f, 0.5f};
        child->SetAnchorMin(centre);
        child->SetAnchorMax(centre);
        child->SetPivot(centre);
        angle += step;
    }
}

}  // namespace tether

/*
 * Runs the layout pass for a world, and keeps its shaders and the order of its event systems.
 * Groups are marked dirty from outside or when their child list has changed, and the hook after
 * each frame rebuilds them in four steps. Layout groups and event systems are held as plain
 * pointers, so they must be taken out before they are destroyed.
 */
#include "engine/ui/UiHost.h"

#include <algorithm>

#include "platform/UiEvents.h"
#include "platform/World.h"

namespace tether {

namespace {

int Depth(const Transform& transform) {
    int depth = 0;
    for (const Transform* t = transform.Parent(); t; t = t->Parent()) ++depth;
    return depth;
}

}  // namespace

UiHost::UiHost(World& world) : _world(world) {
    _shaders.Register({UI_DEFAULT_SHADER, {}});
    _shaders.Register({UI_BLUR_SHADER, {{"_blurSizeXY", 0.0f}}});
    _world.GetServices().Add<UiSystem>(*this);
    // The hook stays in the world after this host is gone. The weak pointer then no longer locks,
    // which keeps the hook from using a dead this.
    std::weak_ptr<bool> alive = _alive;
    _world.afterFrameHooks.push_back([this, alive] {
        if (alive.lock()) RebuildLayout();
    });
}

UiHost::~UiHost() {
    _world.GetServices().Remove<UiSystem>(*this);
}

void UiHost::MarkLayoutForRebuild(LayoutGroup& group) {
    // A group already known keeps its recorded child list; only a new one has its present children
    // stored.
    _knownGroups.try_emplace(&group, group.GetTransform().Children());
    if (std::find(_dirty.begin(), _dirty.end(), &group) == _dirty.end()) _dirty.push_back(&group);
}

void UiHost::ForgetLayout(LayoutGroup& group) {
    _knownGroups.erase(&group);
    _dirty.erase(std::remove(_dirty.begin(), _dirty.end(), &group), _dirty.end());
    // During a pass the entry is blanked rather than erased, so the steps still to come skip the
    // group.
    std::replace(_rebuilding.begin(), _rebuilding.end(), &group,
                 static_cast<LayoutGroup*>(nullptr));
}

void UiHost::RebuildLayout() {
    for (auto& [group, children] : _knownGroups) {
        if (group->GetTransform().Children() == children) continue;
        children = group->GetTransform().Children();
        // The group is already a key in the map, so this call inserts nothing there while the loop
        // walks it.
        MarkLayoutForRebuild(*group);
    }
    if (_dirty.empty()) return;
    ++_layoutPasses;

    // Marks made while the pass runs wait for the next pass.
    _rebuilding.swap(_dirty);
    _dirty.clear();
    // Sorted by number of ancestors, parents before children; groups of equal depth keep the order
    // in which they were marked.
    std::stable_sort(_rebuilding.begin(), _rebuilding.end(), [](LayoutGroup* a, LayoutGroup* b) {
        return Depth(a->GetTransform()) < Depth(b->GetTransform());
    });
    // Inputs are gathered children first, layouts set parents first.
    auto each = [this](bool deepestFirst, void (LayoutGroup::*step)()) {
        // A step may call ForgetLayout, which changes _rebuilding, so the loop walks a copy and
        // looks each group up in the live list before touching it.
        std::vector<LayoutGroup*> order = _rebuilding;
        if (deepestFirst) std::reverse(order.begin(), order.end());
        for (LayoutGroup* group : order) {
            bool stillThere =
                std::find(_rebuilding.begin(), _rebuilding.end(), group) != _rebuilding.end();
            if (group && stillThere && group->IsActiveAndEnabled()) (group->*step)();
        }
    };
    // The horizontal steps finish before the vertical ones start, so a group's height can depend
    // on the width it was given.
    each(true, &LayoutGroup::CalculateLayoutInputHorizontal);
    each(false, &LayoutGroup::SetLayoutHorizontal);
    each(true, &LayoutGroup::CalculateLayoutInputVertical);
    each(false, &LayoutGroup::SetLayoutVertical);
    _rebuilding.clear();
}

void UiHost::AddEventSystem(EventSystem& system) {
    if (std::find(_eventSystems.begin(), _eventSystems.end(), &system) == _eventSystems.end()) {
        _eventSystems.push_back(&system);
    }
}

void UiHost::RemoveEventSystem(EventSystem& system) {
    _eventSystems.erase(std::remove(_eventSystems.begin(), _eventSystems.end(), &system),
                        _eventSystems.end());
}

EventSystem* UiHost::CurrentEventSystem() const {
    return _eventSystems.empty() ? nullptr : _eventSystems.front();
}

// The front entry is the current one. Removing first avoids a second entry, and a system not yet
// added is added by this call.
void UiHost::SetCurrentEventSystem(EventSystem& system) {
    RemoveEventSystem(system);
    _eventSystems.insert(_eventSystems.begin(), &system);
}

}  // namespace tether

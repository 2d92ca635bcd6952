/*
 * Records which properties of a rectangle are driven by components, and merges them per rectangle
 * on request.
 */
#include "platform/Ui.h"

namespace tether {

void DrivenRectTransformTracker::Add(const Component& driver, const RectTransform& rect,
                                     std::uint32_t properties) {
    _entries.push_back({&driver, &rect, properties});
}

std::uint32_t DrivenRectTransformTracker::DrivenProperties(const RectTransform& rect) const {
    std::uint32_t driven = DRIVEN_NONE;
    for (const Entry& entry : _entries) {
        // Rectangles match by address, and OR makes repeated entries harmless.
        if (entry.rect == &rect) driven |= entry.properties;
    }
    return driven;
}

}  // namespace tether

/*
 * Keeps a box as centre and half-size: corners at 0 and 4 give extents 2 and centre 2.
 */
#include <algorithm>

#include "platform/Ui.h"

namespace tether {

void Bounds::SetMinMax(Vector3 min, Vector3 max) {
    extents = (max - min) * 0.5f;
    center = min + extents;
}

void Bounds::Encapsulate(Vector3 point) {
    // Both corners are read before SetMinMax overwrites them.
    Vector3 min = Min();
    Vector3 max = Max();
    SetMinMax({std::min(min.x, point.x), std::min(min.y, point.y), std::min(min.z, point.z)},
              {std::max(max.x, point.x), std::max(max.y, point.y), std::max(max.z, point.z)});
}

}  // namespace tether

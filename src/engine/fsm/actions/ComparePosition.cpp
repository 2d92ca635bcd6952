/*
 * Sends one of three events according to where a coordinate lies, on entry and, with everyFrame,
 * on each update.
 */
#include "engine/fsm/actions/ComparePosition.h"

#include <cmath>

#include "platform/Scene.h"

namespace tether {

void ComparePosition::Reset() {
    gameObject = nullptr;
    axis = "y";
    value = 0.0f;
    tolerance = 0.0f;
    lessThan = {};
    equal = {};
    greaterThan = {};
    everyFrame = false;
}

void ComparePosition::OnEnter() {
    Compare();
    if (!everyFrame) Finish();
}

void ComparePosition::OnUpdate() {
    Compare();
}

void ComparePosition::Compare() {
    if (axis != "x" && axis != "y" && axis != "z") {
        ReportError("axis must be \"x\", \"y\" or \"z\", not \"" + axis + "\"");
        // Ends an everyFrame action too, so a bad axis is reported once per visit.
        Finish();
        return;
    }
    GameObject& object = gameObject ? *gameObject : Fsm().Owner();
    Vector3 position = object.GetTransform().Position();
    float coordinate = axis == "x" ? position.x : axis == "y" ? position.y : position.z;
    // Tested first, bounds included: with value 2 and tolerance 0.5, 1.5 is equal and 1.25 is
    // less.
    if (std::fabs(coordinate - value) <= tolerance) {
        SendEvent(equal);
    } else if (coordinate < value) {
        SendEvent(lessThan);
    } else {
        SendEvent(greaterThan);
    }
}

}  // namespace tether

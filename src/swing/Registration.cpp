/*
 * Ties scene-file names to the swing behaviours, and field names to the members that hold their
 * values. The strings are independent of the C++ names: a member can be renamed while its string
 * stays, but a changed string no longer matches scene data written with the old one.
 */
#include "swing/Registration.h"

#include "swing/CameraFollow2D.h"
#include "swing/NewBehaviourScript.h"
#include "swing/PropMovementScript.h"
#include "swing/SetPhysicsLayersMatrix.h"
#include "swing/SwingController.h"

namespace tether {

void RegisterSwingComponents(ComponentRegistry& registry) {
    registry.Register<SwingController>("SwingController")
        .Field("moveSpeed", &SwingController::moveSpeed)
        .Field("indicatorOffset", &SwingController::indicatorOffset)
        .Field("indicatorPressedOffset", &SwingController::indicatorPressedOffset)
        .Field("maxTetherDistance", &SwingController::maxTetherDistance)
        .Field("connectSound", &SwingController::connectSound)
        .Field("releaseSound", &SwingController::releaseSound);
    registry.Register<CameraFollow2D>("CameraFollow2D")
        .Field("target", &CameraFollow2D::target)
        .Field("smoothSpeed", &CameraFollow2D::smoothSpeed)
        .Field("offset", &CameraFollow2D::offset);
    registry.Register<SetPhysicsLayersMatrix>("SetPhysicsLayersMatrix");
    // startPosition and startRotation are left out because Start overwrites both from the
    // transform.
    registry.Register<PropMovementScript>("PropMovementScript")
        .Field("TrahsHold", &PropMovementScript::TrahsHold)
        .Field("isMoving", &PropMovementScript::isMoving)
        .Field("targetPosition", &PropMovementScript::targetPosition)
        .Field("speed", &PropMovementScript::speed)
        .Field("isRotating", &PropMovementScript::isRotating)
        .Field("targetRotation", &PropMovementScript::targetRotation)
        .Field("speedRotation", &PropMovementScript::speedRotation);
    // Has no fields of its own, so the name is enough for scenes that carry it.
    registry.Register<NewBehaviourScript>("NewBehaviourScript");
}

}  // namespace tether

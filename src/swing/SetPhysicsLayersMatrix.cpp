/*
 * Names the same layer on both sides of one call at creation, so how that layer meets the other
 * layers stays as it was.
 */
#include "swing/SetPhysicsLayersMatrix.h"

#include "platform/Physics.h"
#include "platform/World.h"

namespace tether {

namespace {
constexpr int LAYER_WITHOUT_SELF_COLLISIONS = 2;
}

void SetPhysicsLayersMatrix::Awake() {
    GetWorld().GetPhysics().IgnoreLayerCollision(LAYER_WITHOUT_SELF_COLLISIONS,
                                                 LAYER_WITHOUT_SELF_COLLISIONS, true);
}

}  // namespace tether

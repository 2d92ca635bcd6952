/*
 * Writes the cursor's visibility once at start, while the lock is written anew each frame.
 */
#include "ui/CursorLockHide.h"

#include "platform/World.h"

namespace tether {

void CursorLockHide::Start() {
    GetWorld().GetApplication().cursor.visible = false;
}

void CursorLockHide::Update() {
    GetWorld().GetApplication().cursor.lockState = CursorLockMode::Locked;
}

}  // namespace tether

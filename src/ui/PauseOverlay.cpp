/*
 * Copies the application's pause state to the panel, at start and at each pause callback, and
 * skips a panel that is not set.
 */
#include "ui/PauseOverlay.h"

#include "platform/World.h"

namespace tether {

void PauseOverlay::Start() {
    if (panel) panel->SetActive(GetWorld().GetApplication().isPaused);
}

void PauseOverlay::OnApplicationPause(bool paused) {
    if (panel) panel->SetActive(paused);
}

}  // namespace tether

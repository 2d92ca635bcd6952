/*
 * Adds one flag with a bitwise or; on an object without a camera it does nothing.
 */
#include "ui/FixMobileDepth.h"

#include "platform/Render.h"

namespace tether {

void FixMobileDepth::Awake() {
    auto* camera = GetComponent<Camera>();
    if (!camera) return;
    camera->depthTextureMode |= DEPTH_TEXTURE_DEPTH;
}

}  // namespace tether

#pragma once
// Draws the user interface over the game, as a screen overlay: each root rectangle (a canvas)
// is fitted into the window, keeping its shape, and its active images and texts are drawn in
// hierarchy order, parents under children. Main thread only.

#include "engine/render/Canvas.h"
#include "platform/World.h"

namespace tether {

class UiOverlay {
  public:
    void Draw(Canvas& canvas, const World& world) const;
};

}  // namespace tether

#pragma once
// The size of the game's screen in pixels, as the host sets it among the world's services.
// Pointer positions are in the same pixels, origin bottom left. Main thread only.

namespace tether {

struct Screen {
    int width = 1080;
    int height = 1920;
};

}  // namespace tether

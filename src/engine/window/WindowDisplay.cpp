/*
 * Judges from environment variables and driver names whether a window could be seen, without
 * calling SDL.
 */
#include <strings.h>

#include <cstdlib>

#include "engine/window/Window.h"

namespace tether {

bool Window::ShowsNoWindow(const std::string& videoDriver) {
    return strcasecmp(videoDriver.c_str(), "offscreen") == 0 ||
           strcasecmp(videoDriver.c_str(), "dummy") == 0;
}

bool Window::HasDisplay() {
    // A variable set to an empty string counts as unset.
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (set("DISPLAY") || set("WAYLAND_DISPLAY")) return true;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return driver != nullptr && *driver != '\0' && !ShowsNoWindow(driver);
}

}  // namespace tether

/*
 * Stands in for the window in builds without SDL: Open fails with a message, no events arrive and
 * nothing is shown.
 */
#include "engine/window/Window.h"

namespace tether {

struct Window::Impl {};

Window::Window() = default;
Window::~Window() = default;

bool Window::Available() {
    return false;
}

bool Window::Open(const std::string&, int, int, std::string& error) {
    error =
        "this build has no window (configure with -DTETHER_WINDOW=ON and libsdl2-dev installed)";
    return false;
}

bool Window::PollEvent(WindowEvent&) {
    return false;
}

Canvas& Window::GetCanvas() {
    // The caller is owed a reference, so all windows share one single-pixel canvas.
    static ImageCanvas none(1, 1);
    return none;
}

void Window::Present() {}

std::optional<ImageCanvas> Window::Capture(std::string& error) {
    error = "no window";
    return std::nullopt;
}

}  // namespace tether

#pragma once
// A desktop window to draw the game in and read the player's input from (SDL2). Frames are
// drawn antialiased in memory (cairo, as pictures of runs are) and shown whole. Builds without
// SDL2 give a window that never opens. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "engine/render/Canvas.h"
#include "engine/render/ImageCanvas.h"
#include "platform/Input.h"

namespace tether {

struct WindowEvent {
    enum class Kind {
        Quit,
        FocusLost,
        FocusGained,
        KeyDown,
        KeyUp,
        ButtonDown,
        ButtonUp,
        PointerMoved
    };
    Kind kind = Kind::Quit;
    KeyCode key = KeyCode::None;  // KeyDown, KeyUp; None for keys the game has no code for
    int functionKey = 0;          // KeyDown, KeyUp: 1 to 12 for F1 to F12, else 0
    int button = -1;              // ButtonDown, ButtonUp: 0 left, 1 right, 2 middle
    Vector3 pointer;              // pixels, origin bottom left as the game reads it
};

class Window {
  public:
    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // False when this build has no window support.
    static bool Available();
    // Whether the environment names a display to show windows on: DISPLAY or WAYLAND_DISPLAY, or
    // an SDL_VIDEODRIVER that shows windows (a console's kmsdrm needs neither variable).
    static bool HasDisplay();
    // SDL's drivers that run without showing anything, which SDL falls back to without a word.
    static bool ShowsNoWindow(const std::string& videoDriver);
    bool Open(const std::string& title, int width, int height, std::string& error);
    // After a failed Open: whether it failed for want of a display to show the window on.
    bool NoDisplay() const { return _noDisplay; }

    bool PollEvent(WindowEvent& event);
    // The back buffer; shown by Present.
    Canvas& GetCanvas();
    void Present();
    // The back buffer as drawn so far (call before Present).
    std::optional<ImageCanvas> Capture(std::string& error);

  private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
    bool _noDisplay = false;
};

}  // namespace tether

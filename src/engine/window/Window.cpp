/*
 * Opens an SDL window, turns SDL's events into the game's own and shows frames drawn in memory.
 * Open must succeed before events are polled or a canvas is asked for. In a frame, GetCanvas gives
 * the buffer to draw on, Capture may copy it, and Present uploads it to a texture and shows that.
 * The canvas and the texture are made together, so their sizes agree.
 */
#include "engine/window/Window.h"

#include <SDL.h>

#include <algorithm>

#include "engine/render/CairoCanvas.h"

namespace tether {

namespace {

// Letters and digits are mapped by their distance from the first of the run, so KeyCode must
// number them consecutively as SDL does: SDLK_c is 2 past SDLK_a and becomes KeyCode::A + 2.
KeyCode KeyFromSdl(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) {
        return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (key - SDLK_a));
    }
    if (key >= SDLK_0 && key <= SDLK_9) {
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (key - SDLK_0));
    }
    switch (key) {
        case SDLK_SPACE:
            return KeyCode::Space;
        case SDLK_TAB:
            return KeyCode::Tab;
        case SDLK_RETURN:
            return KeyCode::Return;
        // The keypad's Enter is not told apart from the main one.
        case SDLK_KP_ENTER:
            return KeyCode::Return;
        case SDLK_ESCAPE:
            return KeyCode::Escape;
        case SDLK_BACKSPACE:
            return KeyCode::Backspace;
        case SDLK_LSHIFT:
            return KeyCode::LeftShift;
        case SDLK_RSHIFT:
            return KeyCode::RightShift;
        case SDLK_LEFT:
            return KeyCode::LeftArrow;
        case SDLK_RIGHT:
            return KeyCode::RightArrow;
        case SDLK_UP:
            return KeyCode::UpArrow;
        case SDLK_DOWN:
            return KeyCode::DownArrow;
        default:
            return KeyCode::None;
    }
}

// The game numbers pointer buttons left, right, middle.
int ButtonFromSdl(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        // PollEvent takes -1 as a sign to skip the event, so extra side buttons do not reach the
        // game.
        default:
            return -1;
    }
}

}  // namespace

// The handles stay null until Open gets to them, and the destructor relies on that to release only
// what was made.
struct Window::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    // Frames are drawn antialiased in memory and handed to the screen whole in Present.
    std::unique_ptr<CairoCanvas> canvas;
    SDL_Texture* texture = nullptr;
    bool videoStarted = false;

    // SDL counts y down from the top and the game up from the bottom. In a window 600 high, y = 0
    // becomes 599 and y = 599 becomes 0. The window's size is used, not the renderer's, because
    // mouse events come in window coordinates.
    Vector3 Pointer(int x, int y) const {
        int height = 0;
        SDL_GetWindowSize(window, nullptr, &height);
        return {static_cast<float>(x), static_cast<float>(height - 1 - y), 0.0f};
    }
};

Window::Window() : _impl(std::make_unique<Impl>()) {}

// Released in the reverse of the order of creation: the texture belongs to the renderer, the
// renderer to the window, and the video system must outlast them all.
Window::~Window() {
    _impl->canvas.reset();
    if (_impl->texture) SDL_DestroyTexture(_impl->texture);
    if (_impl->renderer) SDL_DestroyRenderer(_impl->renderer);
    if (_impl->window) SDL_DestroyWindow(_impl->window);
    if (_impl->videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool Window::Available() {
    return true;
}

// Each failing step fills error and returns at once. What was made before it stays in _impl for
// the destructor to release.
bool Window::Open(const std::string& title, int width, int height, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot start the video system: ") + SDL_GetError();
        return false;
    }
    // Set straight after the start succeeds, so that the destructor balances it even if a later
    // step fails.
    _impl->videoStarted = true;
    // With no display SDL starts a driver that draws nowhere, and the game would play unseen.
    if (const char* driver = SDL_GetCurrentVideoDriver(); driver && ShowsNoWindow(driver)) {
        error = std::string("SDL's video driver is \"") + driver + "\", which shows no window";
        _noDisplay = true;
        return false;
    }
    _impl->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     width, height, SDL_WINDOW_RESIZABLE);
    if (!_impl->window) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    _impl->renderer = SDL_CreateRenderer(_impl->window, -1, SDL_RENDERER_SOFTWARE);
    if (!_impl->renderer) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        return false;
    }
    return true;
}

// Reads on past events the game has no use for, and returns false only once the queue is empty. A
// break below leaves the switch, not the loop, and so moves on to the next event.
bool Window::PollEvent(WindowEvent& out) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // Starts from the defaults each time, so nothing set for a skipped event carries over into
        // the next.
        out = WindowEvent{};
        switch (event.type) {
            case SDL_QUIT:
                out.kind = WindowEvent::Kind::Quit;
                return true;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    out.kind = WindowEvent::Kind::FocusLost;
                    return true;
                }
                if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                    out.kind = WindowEvent::Kind::FocusGained;
                    return true;
                }
                // SDL also sends SDL_QUIT when its last window is closed, so a caller may see Quit
                // twice for one click.
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    out.kind = WindowEvent::Kind::Quit;
                    return true;
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                // A held key makes SDL send repeated presses; only the first press and the release
                // are passed on.
                if (event.key.repeat) break;
                out.kind = event.type == SDL_KEYDOWN ? WindowEvent::Kind::KeyDown
                                                     : WindowEvent::Kind::KeyUp;
                out.key = KeyFromSdl(event.key.keysym.sym);
                // KeyFromSdl gives None for these keys, so functionKey is what identifies them:
                // SDLK_F5 is 4 past SDLK_F1 and gives 5.
                if (event.key.keysym.sym >= SDLK_F1 && event.key.keysym.sym <= SDLK_F12) {
                    out.functionKey = static_cast<int>(event.key.keysym.sym - SDLK_F1) + 1;
                }
                return true;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                out.button = ButtonFromSdl(event.button.button);
                if (out.button < 0) break;
                out.kind = event.type == SDL_MOUSEBUTTONDOWN ? WindowEvent::Kind::ButtonDown
                                                             : WindowEvent::Kind::ButtonUp;
                out.pointer = _impl->Pointer(event.button.x, event.button.y);
                return true;
            case SDL_MOUSEMOTION:
                out.kind = WindowEvent::Kind::PointerMoved;
                out.pointer = _impl->Pointer(event.motion.x, event.motion.y);
                return true;
            default:
                break;
        }
    }
    return false;
}

// The reference holds until a later call finds another size and replaces the canvas, so ask for it
// anew each frame.
Canvas& Window::GetCanvas() {
    // Follows the window's size; a resize starts a canvas of the new size.
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(_impl->renderer, &width, &height);
    // The size can be 0, and stays 0 if the query fails; the canvas and texture get at least one
    // pixel each way.
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (!_impl->canvas || _impl->canvas->Width() != width || _impl->canvas->Height() != height) {
        _impl->canvas = std::make_unique<CairoCanvas>(width, height);
        if (_impl->texture) SDL_DestroyTexture(_impl->texture);
        // The pixel format has to match the layout of the bytes that Present uploads from the
        // canvas.
        _impl->texture = SDL_CreateTexture(_impl->renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, width, height);
    }
    return *_impl->canvas;
}

void Window::Present() {
    if (_impl->canvas && _impl->texture) {
        int stride = 0;
        // Premultiplied also fills in stride, the bytes from one row to the next, which SDL needs
        // because rows may be padded.
        const unsigned char* pixels = _impl->canvas->Premultiplied(stride);
        SDL_UpdateTexture(_impl->texture, nullptr, pixels, stride);
        // With no rectangles given, the whole texture is stretched over the whole window.
        SDL_RenderCopy(_impl->renderer, _impl->texture, nullptr, nullptr);
    }
    SDL_RenderPresent(_impl->renderer);
}

// Works on a copy, so the back buffer keeps its own alpha. Before the first GetCanvas there is no
// buffer, and the result is empty with error set.
std::optional<ImageCanvas> Window::Capture(std::string& error) {
    if (!_impl->canvas) {
        error = "nothing drawn in the window yet";
        return std::nullopt;
    }
    ImageCanvas capture = _impl->canvas->ToImage();
    // The window has no transparency; make the capture opaque whatever the canvas kept.
    std::vector<std::uint8_t> pixels = capture.Pixels();
    // Pixels take four bytes with alpha last, so indices 3, 7, 11 and so on are set.
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    return ImageCanvas(capture.Width(), capture.Height(), std::move(pixels));
}

}  // namespace tether

#include "engine/window/Window.h"

#include <SDL.h>

#include "engine/window/SdlCanvas.h"

namespace tether {

namespace {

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
        default:
            return -1;
    }
}

}  // namespace

struct Window::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<SdlCanvas> canvas;
    bool videoStarted = false;

    Vector3 Pointer(int x, int y) const {
        int height = 0;
        SDL_GetWindowSize(window, nullptr, &height);
        return {static_cast<float>(x), static_cast<float>(height - 1 - y), 0.0f};
    }
};

Window::Window() : _impl(std::make_unique<Impl>()) {}

Window::~Window() {
    _impl->canvas.reset();
    if (_impl->renderer) SDL_DestroyRenderer(_impl->renderer);
    if (_impl->window) SDL_DestroyWindow(_impl->window);
    if (_impl->videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool Window::Available() {
    return true;
}

bool Window::Open(const std::string& title, int width, int height, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot start the video system: ") + SDL_GetError();
        return false;
    }
    _impl->videoStarted = true;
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
    _impl->canvas = std::make_unique<SdlCanvas>(_impl->renderer);
    return true;
}

bool Window::PollEvent(WindowEvent& out) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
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
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    out.kind = WindowEvent::Kind::Quit;
                    return true;
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                if (event.key.repeat) break;
                out.kind = event.type == SDL_KEYDOWN ? WindowEvent::Kind::KeyDown
                                                     : WindowEvent::Kind::KeyUp;
                out.key = KeyFromSdl(event.key.keysym.sym);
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

Canvas& Window::GetCanvas() {
    return *_impl->canvas;
}

void Window::Present() {
    SDL_RenderPresent(_impl->renderer);
}

std::optional<ImageCanvas> Window::Capture(std::string& error) {
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(_impl->renderer, &width, &height);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) *
                                     static_cast<std::size_t>(height) * 4);
    if (SDL_RenderReadPixels(_impl->renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(),
                             width * 4) != 0) {
        error = std::string("cannot read the window: ") + SDL_GetError();
        return std::nullopt;
    }
    // The window has no transparency; make the capture opaque whatever the surface kept.
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    return ImageCanvas(width, height, std::move(pixels));
}

}  // namespace tether

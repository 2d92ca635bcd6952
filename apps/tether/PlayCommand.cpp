#include "PlayCommand.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "Autopilot.h"
#include "Host.h"
#include "InputScript.h"
#include "LiveInput.h"
#include "Options.h"
#include "PlaySession.h"
#include "Summary.h"
#include "engine/render/Png.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/UiOverlay.h"
#include "engine/window/Window.h"
#include "platform/Screen.h"

namespace tether {

namespace {

const char* const PLAY_USAGE =
    "usage: tether play [--scene FILE] [--input FILE] [--width W] [--height H] [--data DIR]\n"
    "                   [--seed N] [--log FILE] [--locale NAME] [--autopilot] [--no-ui]\n"
    "                   [--quit-after S] [--screenshot FILE.png]\n"
    "  pointer button 0: hook, space: jump, WASD or arrows: move, F1: show or hide the user\n"
    "  interface, escape: quit\n"
    "  --input replays a recorded input script instead of the keyboard and mouse, and\n"
    "  --autopilot lets the autopilot play;\n"
    "  --quit-after S quits after S simulated seconds, --screenshot saves the last frame;\n"
    "  --no-ui starts with the user interface hidden (it still runs).\n";

std::string PositionText(Vector3 p) {
    char text[96];
    std::snprintf(text, sizeof text, "%.3f %.3f %.3f", p.x, p.y, p.z);
    return text;
}

void ApplyEvent(const WindowEvent& event, LiveInput& live, PlaySession& session, bool& quit,
                bool& showUi) {
    switch (event.kind) {
        case WindowEvent::Kind::Quit:
            quit = true;
            break;
        case WindowEvent::Kind::FocusLost:
            live.ReleaseAll();
            session.SetFocused(false);
            break;
        case WindowEvent::Kind::FocusGained:
            session.SetFocused(true);
            break;
        case WindowEvent::Kind::KeyDown:
            if (event.key == KeyCode::Escape) quit = true;
            if (event.functionKey == 1) showUi = !showUi;
            live.KeyDown(event.key);
            break;
        case WindowEvent::Kind::KeyUp:
            live.KeyUp(event.key);
            break;
        case WindowEvent::Kind::ButtonDown:
            live.PointerMoved(event.pointer);
            live.ButtonDown(event.button);
            break;
        case WindowEvent::Kind::ButtonUp:
            live.PointerMoved(event.pointer);
            live.ButtonUp(event.button);
            break;
        case WindowEvent::Kind::PointerMoved:
            live.PointerMoved(event.pointer);
            break;
    }
}

void DrawFrame(const World& world, const SceneRenderer& renderer, Canvas& canvas, bool paused) {
    Rect2 viewport{0, 0, static_cast<float>(canvas.Width()), static_cast<float>(canvas.Height())};
    canvas.Clear(renderer.style.background);
    // The level's bounds walk the whole scene, so they are taken only when no camera shows it.
    std::optional<View2D> view = View2D::OfCamera(world, viewport);
    renderer.Draw(world, canvas,
                  view ? *view : View2D::Fit(SceneRenderer::LevelBounds(world), viewport));
    if (paused) {
        canvas.FillRect(0, 0, viewport.width, viewport.height, {0, 0, 0, 0.35f});
        const char* text = "PAUSED";
        canvas.DrawText(text, (viewport.width - Canvas::TextWidth(text, 6)) * 0.5f,
                        viewport.height * 0.5f - 21, 6, {1, 1, 1, 1});
    }
}

}  // namespace

int PlayCommand(const std::vector<std::string>& args) {
    Options options;
    std::string error;
    if (!options.Parse(args,
                       {"scene", "input", "width", "height", "data", "seed", "log", "quit-after",
                        "screenshot", "locale"},
                       {"help", "no-ui", "autopilot"}, error)) {
        std::fprintf(stderr, "tether play: %s\n%s", error.c_str(), PLAY_USAGE);
        return 2;
    }
    if (options.Has("help")) {
        std::fputs(PLAY_USAGE, stdout);
        return 0;
    }
    long long width = 0, height = 0, seed = 0;
    double quitAfter = 0;
    if (!options.GetInt("width", 1024, 64, 8192, width, error) ||
        !options.GetInt("height", 640, 64, 8192, height, error) ||
        !options.GetInt("seed", 1, 0, 1LL << 62, seed, error) ||
        !options.GetDouble("quit-after", 0.0, 0.0, 1e7, quitAfter, error)) {
        std::fprintf(stderr, "tether play: %s\n", error.c_str());
        return 2;
    }

    std::unique_ptr<InputScript> script;
    if (options.Has("input")) {
        auto loaded = InputScript::Load(options.Get("input"), error);
        if (!loaded) {
            std::fprintf(stderr, "tether play: %s\n", error.c_str());
            return 2;
        }
        script = std::make_unique<InputScript>(std::move(*loaded));
    }

    HostOptions hostOptions;
    hostOptions.scenePath = options.Get("scene", hostOptions.scenePath);
    hostOptions.logPath = options.Get("log");
    hostOptions.dataDir = options.Get("data");
    hostOptions.seed = seed;
    hostOptions.locale = options.Get("locale");
    Host host(hostOptions);
    if (std::string startError = host.Start(); !startError.empty()) {
        std::fprintf(stderr, "tether play: %s\n", startError.c_str());
        return 2;
    }
    World& world = host.GetWorld();
    LiveInput live;
    Autopilot autopilot;
    if (script) {
        world.SetInputSource(script.get());
    } else if (options.Has("autopilot")) {
        world.SetInputSource(&autopilot);
    } else {
        world.SetInputSource(&live);
    }

    Window window;
    if (!window.Open("Tether - " + hostOptions.scenePath, static_cast<int>(width),
                     static_cast<int>(height), error)) {
        std::fprintf(stderr, "tether play: %s\n", error.c_str());
        return 1;
    }

    // Pointer positions are window pixels, so the screen the game sees is the window.
    Screen screen;
    world.SetService<Screen>(&screen);
    RealClock wallClock;
    PlaySession session(world, host.Clock(), wallClock);
    SceneRenderer renderer;
    UiOverlay ui;
    bool showUi = !options.Has("no-ui");
    renderer.overlays.push_back([&](Canvas& canvas, const World& w) {
        if (showUi) ui.Draw(canvas, w);
    });
    GameObject* body = SceneRenderer::FindBody(world);
    Vector3 start = body ? body->GetTransform().Position() : Vector3{};

    bool quit = false;
    int status = 0;
    for (bool last = false; !last;) {
        WindowEvent event;
        while (window.PollEvent(event)) ApplyEvent(event, live, session, quit, showUi);
        screen.width = window.GetCanvas().Width();
        screen.height = window.GetCanvas().Height();
        if (!quit) session.Advance();
        bool timeUp = quitAfter > 0.0 && world.GetTime().time + 1e-9 >= quitAfter;
        last = quit || timeUp || world.GetApplication().quitRequested;
        DrawFrame(world, renderer, window.GetCanvas(), session.Paused());
        // The last frame is the one saved, however play ends.
        if (last && options.Has("screenshot")) {
            auto capture = window.Capture(error);
            if (!capture || !WritePng(options.Get("screenshot"), *capture, error)) {
                std::fprintf(stderr, "tether play: --screenshot: %s\n", error.c_str());
                status = 1;
            }
        }
        window.Present();
        if (!last) {
            std::this_thread::sleep_for(
                std::chrono::duration<double>(session.SecondsToNextFrame()));
        }
    }

    body = SceneRenderer::FindBody(world);
    Summary summary;
    summary.Set("scene", hostOptions.scenePath);
    summary.Set("simulated seconds", world.GetTime().time);
    summary.Set("frames", static_cast<std::int64_t>(world.Stats().frames));
    summary.Set("physics steps", static_cast<std::int64_t>(world.Stats().physicsSteps));
    summary.Set("body start", PositionText(start));
    summary.Set("body end", PositionText(body ? body->GetTransform().Position() : Vector3{}));
    std::fputs(summary.ToText().c_str(), stdout);
    return status;
}

}  // namespace tether

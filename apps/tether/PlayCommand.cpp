/*
 * Plays a scene in a window, from option parsing to the closing summary. Everything that can be
 * refused early is checked before the host starts; then one input source is given to the world and
 * the window opens. Each pass of the loop drains window events, advances the simulation, draws,
 * and sleeps until the next frame is due. Afterwards the analytics client is flushed or shut down
 * before its events are counted, and the summary and exit status report how play ended.
 */
#include "PlayCommand.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "AnalyticsReport.h"
#include "Autopilot.h"
#include "CommandLine.h"
#include "Host.h"
#include "InputScript.h"
#include "Interrupt.h"
#include "LiveInput.h"
#include "PlayScreen.h"
#include "PlaySession.h"
#include "Summary.h"
#include "SwingReport.h"
#include "engine/render/Png.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/Typeface.h"
#include "engine/window/Window.h"
#include "platform/Screen.h"

namespace tether {

namespace {

// Real seconds play waits at its end for the analytics client to write out what it has.
constexpr double PLAY_FLUSH_SECONDS = 2.0;

// The JSON keeps the coordinates as they are, while the readable text rounds them to two decimals.
void SetPosition(Summary& summary, const std::string& label, const std::string& key, Vector3 p) {
    nlohmann::json json{{"xMetres", p.x}, {"yMetres", p.y}, {"zMetres", p.z}};
    summary.SetJson(label, key, json.dump(),
                    "x " + Summary::Rounded(p.x, 2) + " m, y " + Summary::Rounded(p.y, 2) +
                        " m, z " + Summary::Rounded(p.z, 2) + " m");
}

// Routes one window event to the live input, the session or the loop's own switches. The live
// input is fed even when a script or the autopilot plays, but then the world does not sample it;
// escape and F1 work in each case.
void ApplyEvent(const WindowEvent& event, LiveInput& live, PlaySession& session, bool& quit,
                bool& showUi) {
    switch (event.kind) {
        case WindowEvent::Kind::Quit:
            quit = true;
            break;
        case WindowEvent::Kind::FocusLost:
            // A key let go while another window has the focus may send no event here, so it would
            // otherwise seem held on return.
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
            // The position is updated before the button, so a click is sampled where it happened
            // even if no move event came first.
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

const char* const NO_DISPLAY = "no display: set DISPLAY or run `tether run` for a headless run";

// The last line: how play ended, what the player got to, and whether what play was asked to
// keep was kept. Reaching the goal is the player's business, not play's.
void AddResult(Summary& summary, const std::string& ended, const SwingReport& swing,
               const AnalyticsUploads::Outcome& uploads, bool screenshotFailed,
               const LifecycleResult* interrupted) {
    // An interrupted run is reported as not succeeded, whatever else went well, and its text comes
    // from what the shutdown left behind.
    if (interrupted) {
        summary.SetJson("result", "succeeded", "false", Interrupt::Describe(*interrupted));
        return;
    }
    std::string text = ended + ", " + swing.GoalText();
    text += ", " + std::to_string(uploads.eventsWritten) + " event" +
            (uploads.eventsWritten == 1 ? "" : "s") + " written";
    if (uploads.eventsLost > 0) {
        text +=
            ", " + std::to_string(uploads.eventsLost) + " lost (not written to the data folder)";
    }
    if (screenshotFailed) text += ", the screenshot could not be written";
    // Only lost events and a failed screenshot count against success; the goal text is printed but
    // does not affect it.
    bool succeeded = !screenshotFailed && uploads.eventsLost == 0;
    summary.SetJson("result", "succeeded", succeeded ? "true" : "false",
                    (succeeded ? "ok: " : "not all done: ") + text);
}

}  // namespace

void AddPlayOptions(CLI::App& command, PlaySettings& settings) {
    AddHostOptions(command, settings.host);
    CLI::Option* input = command
                             .add_option("--input", settings.inputPath,
                                         "replay an input script instead of the keyboard and mouse")
                             ->type_name("FILE");
    CLI::Option* autopilot =
        command.add_flag("--autopilot", settings.autopilot, "let the autopilot play");
    // Giving both options is a command-line error, so the choice of input source below never has
    // to settle a conflict.
    input->excludes(autopilot);
    command.add_option("--width", settings.width, "window width in pixels")
        ->type_name("W")
        ->check(IntegerBetween(64, 8192));
    command.add_option("--height", settings.height, "window height in pixels")
        ->type_name("H")
        ->check(IntegerBetween(64, 8192));
    command.add_flag("--no-ui", settings.noUi,
                     "start with the user interface hidden (F1 shows it)");
    command
        .add_option("--quit-after", settings.quitAfter,
                    "quit after S simulated seconds (0: when the window closes)")
        ->type_name("S")
        ->check(NumberBetween(0.0, 1e7));
    command
        .add_option("--screenshot", settings.screenshotPath,
                    "save the last frame as PNG (- for standard output)")
        ->type_name("FILE.png");
    AddStartTimeOption(command, settings.host);
    command.footer(
        "keys: pointer button 0 hooks, space jumps, WASD or the arrows move,\n"
        "      F1 shows or hides the user interface, escape quits\n");
}

// Parses the arguments into a PlaySettings and passes it to the overload below, which does the
// work.
int PlayCommand(const std::vector<std::string>& args) {
    return RunCommandLine<PlaySettings>("tether play", "Plays a scene in a window.", args,
                                        AddPlayOptions, PlayCommand);
}

// Returns 2 when the outputs, the input script or the host's start are refused, 1 when the
// typeface, display or window is missing or the screenshot fails, and 130 after an interrupt.
int PlayCommand(const PlaySettings& settings) {
    std::string error;
    const HostOptions& hostOptions = settings.host;
    const std::vector<std::pair<std::string, std::string>> outputs{
        {"--screenshot", settings.screenshotPath}, {"--log", hostOptions.logPath}};
    // Set when one of the outputs goes to standard output; the summary then moves to standard
    // error so the two do not mix.
    bool dataOnStandardOutput = false;
    if (!CheckOutputs(outputs, dataOnStandardOutput, error)) {
        std::fprintf(stderr, "tether play: %s\n", error.c_str());
        return 2;
    }

    // The world gets only a bare pointer to the script. Declared before the host, the script is
    // destroyed after it.
    std::unique_ptr<InputScript> script;
    // The assignment sits inside the test: Load runs only when a path was given, and a null result
    // means error is set.
    if (!settings.inputPath.empty() && !(script = InputScript::Load(settings.inputPath, error))) {
        std::fprintf(stderr, "tether play: %s\n", error.c_str());
        return 2;
    }
    // Every text of the window is set in it: without it, stop before anything runs.
    if (!Typeface::Find(error)) {
        std::fprintf(stderr, "tether play: %s\n", error.c_str());
        return 1;
    }

    // Found before anything starts: without a display the game would play unseen.
    if (!Window::HasDisplay()) {
        std::fprintf(stderr, "tether play: %s\n", NO_DISPLAY);
        return 1;
    }

    Host host(hostOptions);
    if (std::string startError = host.Start(); !startError.empty()) {
        std::fprintf(stderr, "tether play: %s\n", startError.c_str());
        return 2;
    }
    AnalyticsReport analyticsReport;
    if (std::string url = host.Uploads().LiveViewUrl(); !url.empty())
        std::fprintf(stderr, "live events: %s\n", url.c_str());
    World& world = host.GetWorld();
    LiveInput live;
    AutopilotSettings autopilotSettings;
    autopilotSettings.seed = static_cast<std::uint64_t>(hostOptions.seed);
    Autopilot autopilot(autopilotSettings);
    // Exactly one source is installed: a script first, then the autopilot, otherwise the person at
    // the window.
    if (script) {
        world.SetInputSource(script.get());
    } else if (settings.autopilot) {
        world.SetInputSource(&autopilot);
    } else {
        world.SetInputSource(&live);
    }

    Interrupt interrupt;  // before the window, so that SDL leaves the signals to it
    Window window;
    if (!window.Open("Tether - " + hostOptions.scenePath, settings.width, settings.height, error)) {
        if (window.NoDisplay()) {
            std::fprintf(stderr, "tether play: %s (%s)\n", NO_DISPLAY, error.c_str());
        } else {
            std::fprintf(stderr, "tether play: %s\n", error.c_str());
        }
        return 1;
    }

    // Pointer positions are window pixels, so the screen the game sees is the window.
    Screen screen;
    world.GetServices().Add<Screen>(screen);
    RealClock wallClock;
    PlaySession session(world, wallClock);
    PlayScreen playScreen;
    SwingReport swingReport;
    // Hooked to the world instead of called from the loop, because one pass may simulate several
    // frames or none. The lambda holds references to locals of this function, so the world must
    // not run frames once they are gone.
    world.afterFrameHooks.push_back([&] {
        playScreen.Observe(world);
        swingReport.Observe(world);
    });
    bool showUi = !settings.noUi;
    GameObject* body = SceneRenderer::FindBody(world);
    // A scene without a body reports the origin as its start.
    Vector3 start = body ? body->GetTransform().Position() : Vector3{};

    bool quit = false;
    std::string ended;
    bool screenshotFailed = false;
    int status = 0;
    // The condition is tested after the pass that sets last, so the final pass still draws and can
    // save its picture.
    for (bool last = false; !last;) {
        WindowEvent event;
        while (window.PollEvent(event)) ApplyEvent(event, live, session, quit, showUi);
        // Refreshed on each pass before the simulation advances, so a resized window is seen by
        // the frames that follow.
        screen.width = window.GetCanvas().Width();
        screen.height = window.GetCanvas().Height();
        // A late frame is caught up, but never past --quit-after.
        int framesAllowed = PlaySession::MAX_FRAMES_PER_ADVANCE;
        if (settings.quitAfter > 0.0) {
            // Remaining simulated seconds turned into frames. With 10 s asked for, 9.95 s played
            // and 60 frames a second, 0.05 * 60 gives 3 frames. Taking off 1e-6 keeps a rounding
            // error such as 3.0000000001 from being rounded up to 4; max keeps the count from
            // going negative.
            double left = (settings.quitAfter - world.GetTime().time) * session.TargetFrameRate();
            framesAllowed = std::max(0, static_cast<int>(std::ceil(left - 1e-6)));
        }
        // After a quit event no more frames are simulated; the pass goes on only to draw and save.
        if (!quit) session.Advance(framesAllowed);
        // Simulated time is a sum of frame steps and can end a hair short, so 9.9999999999 counts
        // as 10.
        bool timeUp = settings.quitAfter > 0.0 && world.GetTime().time + 1e-9 >= settings.quitAfter;
        last = quit || timeUp || world.GetApplication().quitRequested || Interrupt::Received();
        if (last) {
            // Several reasons can hold in the same pass. An interrupt is named first, then a quit
            // by the player, then the time limit; the game's own request is what remains.
            ended = Interrupt::Received() ? "interrupted"
                    : quit                ? "quit"
                    : timeUp
                        ? "--quit-after " + Summary::Rounded(settings.quitAfter, 1) + " s reached"
                        : "the game quit";
        }
        playScreen.Draw(world, window.GetCanvas(), showUi, session.Paused());
        // The last frame is the one saved, however play ends.
        if (last && !settings.screenshotPath.empty()) {
            // Captured after Draw and before Present, so the file shows the picture of this pass.
            // A failure changes the exit status but does not stop the run: the flush and the
            // summary still follow.
            auto capture = window.Capture(error);
            if (!capture || !WritePng(settings.screenshotPath, *capture, error)) {
                std::fprintf(stderr, "tether play: --screenshot: %s\n", error.c_str());
                screenshotFailed = true;
                status = 1;
            }
        }
        window.Present();
        // The last pass skips the sleep, so ending does not wait for a frame that will not be
        // played.
        if (!last) {
            std::this_thread::sleep_for(
                std::chrono::duration<double>(session.SecondsToNextFrame()));
        }
    }

    // Every event the game asked for on disk before it is counted (and up, if the gateway is
    // quick: play has no drain of its own); interrupted, the client stops for good.
    std::optional<LifecycleResult> interrupted = Interrupt::ShutdownIfReceived(host.Analytics());
    // Flush leaves the client running, unlike the shutdown above, and its wait is bounded by the
    // deadline.
    if (!interrupted) host.Analytics().Flush(Deadline::In(PLAY_FLUSH_SECONDS));
    // Looked up again because the scene may have replaced or destroyed the body during play, which
    // would leave the earlier pointer dangling.
    body = SceneRenderer::FindBody(world);
    Summary summary;
    host.AddTo(summary);
    SetPosition(summary, "body start", "bodyStart", start);
    SetPosition(summary, "body end", "bodyEnd", body ? body->GetTransform().Position() : Vector3{});
    analyticsReport.AddTo(summary, host.GameAnalyticsSdk());
    swingReport.AddTo(summary);
    // Must come after the flush or shutdown: its counts of written and lost events decide the
    // result line.
    AnalyticsUploads::Outcome uploads = host.Uploads().AddTo(summary, host.Analytics());
    if (!settings.screenshotPath.empty()) {
        summary.Set("screenshot file", "screenshotFile",
                    IsStandardOutput(settings.screenshotPath) ? std::string("standard output")
                                                              : settings.screenshotPath);
    }
    AddResult(summary, ended, swingReport, uploads, screenshotFailed,
              interrupted ? &*interrupted : nullptr);
    std::fputs(summary.ToText().c_str(), dataOnStandardOutput ? stderr : stdout);
    // An interrupt takes precedence over a failed screenshot in the exit status.
    return interrupted ? Interrupt::EXIT_STATUS : status;
}

}  // namespace tether

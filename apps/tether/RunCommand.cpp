/*
 * Plays a scene without a window for a stretch of simulated time and reports on it. RunCommand
 * first checks what can fail early, builds the input source and the host, then steps the world by
 * fixed frames while the collectors here and in the reports look at each finished one. After the
 * loop it drains the uploads, fills one Summary from the collectors and prints it. The order
 * matters: the input source has to outlive the host, and the upload outcome has to be known before
 * the result line is made.
 */
#include "RunCommand.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "AnalyticsReport.h"
#include "Autopilot.h"
#include "CommandLine.h"
#include "Host.h"
#include "InputScript.h"
#include "Interrupt.h"
#include "StatusLine.h"
#include "Summary.h"
#include "SwingReport.h"
#include "engine/fsm/FsmSummary.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/Snapshot.h"
#include "engine/render/Typeface.h"
#include "platform/Physics.h"

namespace tether {

namespace {

// Wall time of each frame of the game (the drain afterwards is not a frame), for the summary's
// percentiles.
class FrameTimes {
  public:
    // Frames longer than this are listed by number, so that a slow one can be found in the log.
    static constexpr double SLOW_FRAME_MICROS = 1000.0;
    // Caps the list, not the count: frame 101 over the limit still raises _slowFrames but gets no
    // entry, so a slow machine cannot swell the JSON.
    static constexpr std::size_t SLOW_FRAMES_LISTED = 100;

    // A frame's wall time, and the main thread's CPU time in it: a slow frame that used little
    // CPU waited for the machine, not for its work.
    void Add(std::chrono::steady_clock::duration took, double cpuMicros) {
        double micros = std::chrono::duration<double, std::micro>(took).count();
        if (micros > SLOW_FRAME_MICROS) {
            ++_slowFrames;
            // The frame's number is the count of times stored so far, so this has to come before
            // the push_back below.
            if (_slow.size() < SLOW_FRAMES_LISTED)
                _slow.push_back({_micros.size(), micros, cpuMicros});
        }
        _micros.push_back(micros);
    }
    // The clock is that of the calling thread, so both readings of a pair must be taken on the
    // thread that runs the frame. Only the difference between them means anything.
    static double ThreadCpuMicros() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
    }
    // Call it after the last Add: sorting loses the order of the frames. The slow list is not
    // affected, as its entries carry their own frame numbers. With no frame played it adds
    // nothing, which also keeps size() - 1 from wrapping round.
    void AddTo(Summary& summary) {
        if (_micros.empty()) return;
        std::sort(_micros.begin(), _micros.end());
        auto at = [&](double share) {
            // Rounds down to a time that was really measured, with no interpolation. With 600
            // frames, p50 is index 299 (299.5), p99 is 593 (593.01) and p99.9 is 598 (598.4).
            auto index = static_cast<std::size_t>(share * static_cast<double>(_micros.size() - 1));
            return _micros[index];
        };
        summary.Set("frame time p50", "frameMicrosP50", at(0.5), "\u00b5s", 0);
        summary.Set("frame time p99", "frameMicrosP99", at(0.99), "\u00b5s", 0);
        summary.Set("frame time p99.9", "frameMicrosP999", at(0.999), "\u00b5s", 0);
        summary.Set("frame time max", "frameMicrosMax", _micros.back(), "\u00b5s", 0);
        std::string json = "[";
        std::string shown = std::to_string(_slowFrames);
        for (std::size_t i = 0; i < _slow.size(); ++i) {
            const SlowFrame& slow = _slow[i];
            json += (i > 0 ? ",{\"frame\":" : "{\"frame\":") + std::to_string(slow.frame) +
                    ",\"micros\":" + Summary::Rounded(slow.micros, 0) +
                    ",\"cpuMicros\":" + Summary::Rounded(slow.cpuMicros, 0) + "}";
            // The text names only the first ten, in the order they were played and not the slowest
            // ten; the JSON gets the whole list.
            if (i < 10) {
                shown += (i == 0 ? " (frame " : ", ") + std::to_string(slow.frame) + ": " +
                         Summary::Rounded(slow.micros, 0) + " \u00b5s (" +
                         Summary::Rounded(slow.cpuMicros, 0) + " of CPU)";
            }
        }
        // Closes the parenthesis that the first entry opened. With 12 slow frames the text shows
        // ten and ends in ", ...)"; with none there is just "0".
        if (!_slow.empty()) shown += _slowFrames > 10 ? ", ...)" : ")";
        summary.SetJson("frames over 1 ms", "framesOver1ms",
                        "{\"count\":" + std::to_string(_slowFrames) + ",\"first\":" + json + "]}",
                        shown);
    }

  private:
    // Microseconds, one entry per frame; its size doubles as the number of the next frame.
    std::vector<double> _micros;
    std::size_t _slowFrames = 0;
    struct SlowFrame {
        std::size_t frame;  // from 0
        double micros;
        double cpuMicros;
    };
    std::vector<SlowFrame> _slow;
};

// The simulated length of a frame, the same however long the frame takes in wall time, so that the
// machine's speed does not change the step.
constexpr double FRAME_SECONDS = 1.0 / 60.0;

// Writes one CSV row per frame to a file it closes itself, or to standard output, which it only
// flushes because the rest of the process still uses it. Until Open succeeds, Row does nothing, so
// the caller need not ask whether a trace is wanted.
class TraceWriter {
  public:
    bool Open(const std::string& path) {
        _owned = !IsStandardOutput(path);
        _file = _owned ? std::fopen(path.c_str(), "w") : stdout;
        // The columns must stay in step with the format string in Row.
        if (_file) std::fputs("frame,t,x,y,z,vx,vy,vz,state\n", _file);
        return _file != nullptr;
    }
    ~TraceWriter() {
        if (_file && _owned) std::fclose(_file);
        if (_file && !_owned) std::fflush(_file);
    }
    // A frame without a body still gets its row, with an empty state, so that the rows match the
    // frames one to one.
    void Row(World& world) {
        if (!_file) return;
        GameObject* player = SceneRenderer::FindBody(world);
        Vector3 p, v;
        std::string state;
        if (player) {
            p = player->GetTransform().Position();
            if (auto* body = player->GetComponent<Rigidbody>()) v = body->Velocity();
            state = SceneRenderer::TraceStateOf(*player);
        }
        // %.9g prints every float exactly, so equal runs give equal files.
        std::fprintf(_file, "%lld,%.6f,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%s\n",
                     static_cast<long long>(world.GetTime().frameCount), world.GetTime().time, p.x,
                     p.y, p.z, v.x, v.y, v.z, state.c_str());
    }

  private:
    std::FILE* _file = nullptr;
    bool _owned = true;
};

// A status line for people that appears only once a run has lasted a second, and then changes at
// most five times a second, so short runs stay quiet and long ones spend little on it.
class Progress {
  public:
    Progress() : _start(std::chrono::steady_clock::now()) {}
    void Update(double simulated, double total) {
        if (!_line.Enabled()) return;
        auto now = std::chrono::steady_clock::now();
        if (now - _start < std::chrono::seconds(1) || now - _last < std::chrono::milliseconds(200))
            return;
        _last = now;
        char text[64];
        // A total of zero counts as 100%, which avoids dividing by it.
        std::snprintf(text, sizeof text, "  simulating %6.1f / %.1f s (%3.0f%%)", simulated, total,
                      total > 0 ? 100.0 * simulated / total : 100.0);
        _line.Show(text);
    }
    void Finish() { _line.Clear(); }

  private:
    StatusLine _line;
    std::chrono::steady_clock::time_point _start;
    std::chrono::steady_clock::time_point _last;
};

// The picture of the run: the level, the body's path, its hooks and releases.
bool WriteSnapshot(const World& world, const SnapshotRecorder& recorder, const std::string& path) {
    std::string error;
    if (recorder.Write(world, path, error)) return true;
    std::fprintf(stderr, "tether run: --snapshot: %s\n", error.c_str());
    return false;
}

// The names must match those that --platform accepts in AddRunOptions, since RunCommand looks them
// up with at(), which throws for a name that is not here.
const std::map<std::string, RuntimePlatform>& Platforms() {
    static const std::map<std::string, RuntimePlatform> platforms{
        {"android", RuntimePlatform::Android},
        {"iphone", RuntimePlatform::IPhonePlayer},
        {"linux", RuntimePlatform::LinuxPlayer},
        {"editor", RuntimePlatform::WindowsEditor}};
    return platforms;
}

bool WriteText(const std::string& path, const std::string& text) {
    if (IsStandardOutput(path)) {
        std::fputs(text.c_str(), stdout);
        // Flushing brings out an error that buffering would hide until exit.
        return std::fflush(stdout) == 0;
    }
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

// Runs before the summary is written, because the summary names its own file too. The table holds
// references into settings, and an empty path means that output was not asked for.
void AddFilesWritten(Summary& summary, const RunSettings& settings) {
    const struct {
        const char* label;
        const char* key;
        const std::string& path;
    } files[] = {{"snapshot file", "snapshotFile", settings.snapshotPath},
                 {"trace file", "traceFile", settings.tracePath},
                 {"summary file", "summaryFile", settings.summaryJsonPath}};
    for (const auto& file : files) {
        if (file.path.empty()) continue;
        summary.Set(file.label, file.key,
                    IsStandardOutput(file.path) ? std::string("standard output") : file.path);
    }
}

// The last line: whether the run did what it set out to do, the goal reached and its events
// delivered to the gateway.
void AddResult(Summary& summary, const SwingReport& swing, const AnalyticsUploads::Outcome& uploads,
               const LifecycleResult* interrupted, double seconds, long long frames) {
    if (interrupted) {
        summary.SetJson("result", "succeeded", "false", Interrupt::Describe(*interrupted));
        return;
    }
    // With no frame played nobody tried for the goal, so whether the scene has one says nothing.
    bool goalReached = frames == 0 || swing.GoalReached() || !swing.GoalSeen();
    char played[96];
    std::snprintf(played, sizeof played, "no frame played (--seconds %g is less than one frame)",
                  seconds);
    std::string text = frames == 0 ? std::string(played) : swing.GoalText();
    std::string events =
        std::to_string(uploads.eventsWritten) + " event" + (uploads.eventsWritten == 1 ? "" : "s");
    // Without a gateway, events kept on disk count as delivered: there was nowhere to send them. A
    // lost event fails the run either way, since it never reached the data folder.
    bool delivered = (!uploads.uploading || uploads.filesLeft == 0) && uploads.eventsLost == 0;
    // Loss is tested first because it outweighs the other outcomes. With 38 events written and 2
    // lost the text says "2 of 40 events lost", whatever became of the files.
    if (uploads.eventsLost > 0) {
        std::int64_t asked = uploads.eventsWritten + uploads.eventsLost;
        text += ", " + std::to_string(uploads.eventsLost) + " of " + std::to_string(asked) +
                (asked == 1 ? " event" : " events") + " lost (not written to the data folder)";
    } else if (uploads.eventsWritten == 0 && uploads.filesLeft == 0) {
        text += ", no events written";
    } else if (!uploads.uploading) {
        text += ", " + events + " kept on disk (no gateway)";
    } else if (delivered) {
        text += ", all " + events + " delivered";
    } else {
        text += ", " + std::to_string(uploads.filesLeft) +
                (uploads.filesLeft == 1 ? " event file" : " event files") +
                " of this run not delivered (kept for the next run)";
    }
    // Files of earlier runs are mentioned but leave succeeded alone, which judges this run's
    // events only.
    if (uploads.uploading && uploads.backlogFilesLeft > 0) {
        text += "; " + std::to_string(uploads.backlogFilesLeft) +
                (uploads.backlogFilesLeft == 1 ? " file" : " files") +
                " of earlier runs still wait";
    }
    bool succeeded = goalReached && delivered;
    // This goes into the summary only; the exit status is worked out separately at the end of
    // RunCommand.
    summary.SetJson("result", "succeeded", succeeded ? "true" : "false",
                    (succeeded ? "ok: " : "not all done: ") + text);
}

}  // namespace

// Each option writes straight into a field of settings, so settings must live until the command
// line is parsed, and the fields' initial values serve as the defaults.
void AddRunOptions(CLI::App& command, RunSettings& settings) {
    AddHostOptions(command, settings.host);
    command.add_option("--seconds", settings.seconds, "simulated seconds to play")
        ->type_name("S")
        ->check(NumberBetween(0.0, 1e7));
    command
        .add_option("--input", settings.inputPath,
                    "replay an input script (default: the autopilot plays)")
        ->type_name("FILE");
    command
        .add_option("--summary-json", settings.summaryJsonPath,
                    "also write the summary as JSON (- for standard output)")
        ->type_name("FILE");
    command
        .add_option("--trace", settings.tracePath,
                    "write the player's state each frame as CSV (- for standard output)")
        ->type_name("FILE.csv");
    command
        .add_option("--snapshot", settings.snapshotPath,
                    "draw the level and the body's path as PNG (- for standard output)")
        ->type_name("FILE.png");
    command.add_flag("--realtime", settings.realtime, "pace the frames to wall time");
    command
        .add_option("--gateway", settings.host.gatewayUrl,
                    "gateway base URL, or off (default: a collector on 127.0.0.1)")
        ->type_name("URL|off")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                // A host and port alone is the usual slip: say what to add.
                if (text == "off" || text.find("://") != std::string::npos) return {};
                // For CLI11 a non-empty string is the error to show, and an empty one accepts the
                // value.
                return "expected a URL with its scheme or off, got \"" + text +
                       "\" (did you mean \"http://" + text + "\"?)";
            },
            ""));
    command
        .add_option("--drain-seconds", settings.drainSeconds,
                    "real seconds allowed to upload what is left")
        ->type_name("S")
        ->check(NumberBetween(0.0, 86400.0));
    AddStartTimeOption(command, settings.host);
    command.add_option("--platform", settings.platformName, "the running platform the game sees")
        ->type_name("NAME")
        ->check(OneOf({"android", "iphone", "linux", "editor"}));
}

int RunCommand(const std::vector<std::string>& args) {
    return RunCommandLine<RunSettings>(
        "tether run",
        "Plays a scene headless on a manual clock, 60 frames per simulated second, and prints a "
        "summary.",
        args, AddRunOptions, RunCommand);
}

// Returns 0 for a finished run, even if the goal was missed. 2 means it could not start: a bad
// output, input script or trace file, or a host that failed. 1 means the snapshot's typeface is
// missing, or the snapshot or summary could not be written. 3 means a named gateway did not get
// everything, and an interrupted run has a status of its own.
int RunCommand(const RunSettings& settings) {
    auto runStart = std::chrono::steady_clock::now();
    std::string error;
    HostOptions hostOptions = settings.host;
    hostOptions.platform = Platforms().at(settings.platformName);
    // A run that cannot keep its results fails before it starts, not after.
    const std::vector<std::pair<std::string, std::string>> outputs{
        {"--summary-json", settings.summaryJsonPath},
        {"--trace", settings.tracePath},
        {"--snapshot", settings.snapshotPath},
        {"--log", hostOptions.logPath}};
    bool dataOnStandardOutput = false;
    if (!CheckOutputs(outputs, dataOnStandardOutput, error)) {
        std::fprintf(stderr, "tether run: %s\n", error.c_str());
        return 2;
    }
    // The snapshot's texts are set in it: without it, stop before the run rather than after.
    if (!settings.snapshotPath.empty() && !Typeface::Find(error)) {
        std::fprintf(stderr, "tether run: --snapshot: %s\n", error.c_str());
        return 1;
    }

    // Declared before the host so that it is destroyed after it: the world is given only a raw
    // pointer to it.
    std::unique_ptr<IInputSource> input;
    if (!settings.inputPath.empty()) {
        if (!(input = InputScript::Load(settings.inputPath, error))) {
            std::fprintf(stderr, "tether run: %s\n", error.c_str());
            return 2;
        }
    } else {
        AutopilotSettings autopilot;
        // The autopilot shares the host's seed, so one number settles both.
        autopilot.seed = static_cast<std::uint64_t>(hostOptions.seed);
        input = std::make_unique<Autopilot>(autopilot);
    }

    TraceWriter trace;
    if (!settings.tracePath.empty() && !trace.Open(settings.tracePath)) {
        std::fprintf(stderr, "tether run: --trace: cannot write %s\n", settings.tracePath.c_str());
        return 2;
    }

    Host host(hostOptions);
    if (std::string startError = host.Start(); !startError.empty()) {
        std::fprintf(stderr, "tether run: %s\n", startError.c_str());
        return 2;
    }
    World& world = host.GetWorld();
    world.SetInputSource(input.get());
    AnalyticsReport analyticsReport;

    SnapshotRecorder snapshot;
    bool snapshotWanted = !settings.snapshotPath.empty();
    double seconds = settings.seconds;
    // At wall-clock pace the events can be watched as they arrive.
    if (std::string live = host.Uploads().LiveViewUrl(); settings.realtime && !live.empty())
        std::fprintf(stderr, "live events: %s\n", live.c_str());
    // Pacing counts from here, not from runStart, so that the time spent on setup is not made up
    // by rushing the first frames.
    auto wallStart = std::chrono::steady_clock::now();
    // Rounds to the nearest frame, so that a quotient just under a whole number does not lose one.
    // 0.1 s gives 6.5, cut to 6 frames; 0.008 s gives 0.98, cut to none, the case AddResult words
    // separately.
    auto frames = static_cast<long long>(seconds / FRAME_SECONDS + 0.5);
    Progress progress;
    SwingReport swingReport;
    FrameTimes frameTimes;
    Interrupt interrupt;
    // The stop conditions are looked at between frames, so a frame that has begun is completed,
    // timed and recorded.
    for (long long frame = 0;
         frame < frames && !world.GetApplication().quitRequested && !Interrupt::Received();
         ++frame) {
        // Only world.Frame lies between the readings: the trace, snapshot, reports and sleep below
        // are not charged to the frame.
        auto frameStart = std::chrono::steady_clock::now();
        double cpuStart = FrameTimes::ThreadCpuMicros();
        world.Frame(FRAME_SECONDS);
        frameTimes.Add(std::chrono::steady_clock::now() - frameStart,
                       FrameTimes::ThreadCpuMicros() - cpuStart);
        trace.Row(world);
        if (snapshotWanted) snapshot.Record(world);
        swingReport.Observe(world);
        progress.Update(static_cast<double>(frame + 1) * FRAME_SECONDS, seconds);
        if (settings.realtime) {
            // Waits for a fixed point in time rather than for a length, so delays do not add up:
            // frame 59 ends 1 s after wallStart. When the run is behind, that point has passed and
            // the loop goes on at once to catch up.
            std::this_thread::sleep_until(
                wallStart + std::chrono::duration<double>((frame + 1) * FRAME_SECONDS));
        }
    }
    progress.Finish();
    // Interrupted, the rest waits for the next run.
    std::optional<LifecycleResult> interrupted = Interrupt::ShutdownIfReceived(host.Analytics());
    // Has to come before the summary, whose upload figures and result line tell what the drain
    // achieved.
    if (!interrupted) host.Uploads().Drain(host.Analytics(), host.Clock(), settings.drainSeconds);
    if (snapshotWanted && !WriteSnapshot(world, snapshot, settings.snapshotPath)) return 1;

    Summary summary;
    host.AddTo(summary);
    frameTimes.AddTo(summary);
    summary.SetJson("state machines", "stateMachines", StateMachinesSummary(world).dump(),
                    StateMachinesLine(world));
    analyticsReport.AddTo(summary, host.GameAnalyticsSdk());
    swingReport.AddTo(summary);
    AnalyticsUploads::Outcome uploads = host.Uploads().AddTo(summary, host.Analytics());
    AddFilesWritten(summary, settings);
    // Counted from the top of the function, so it takes in setup and drain as well as the frames.
    summary.Set("wall time", "wallSeconds",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count(),
                "s", 2);
    // Passes the frames the world really ran, not the number asked for, as a quit or an interrupt
    // may end the loop early.
    AddResult(summary, swingReport, uploads, interrupted ? &*interrupted : nullptr, seconds,
              static_cast<long long>(world.Stats().frames));
    // Standard output carries the data asked for there, so the summary for people moves aside.
    std::fputs(summary.ToText().c_str(), dataOnStandardOutput ? stderr : stdout);
    if (!settings.summaryJsonPath.empty() &&
        !WriteText(settings.summaryJsonPath, summary.ToJson())) {
        std::fprintf(stderr, "tether run: --summary-json: cannot write %s\n",
                     settings.summaryJsonPath.c_str());
        return 1;
    }
    // An interrupted run still prints and writes its summary. Its status goes ahead of the gateway
    // check, because it skipped the drain and may well have events left.
    if (interrupted) return Interrupt::EXIT_STATUS;
    // A run against a gateway of the user's own says when it did not get everything, so that CI
    // can tell.
    if (host.Uploads().NamedGateway()) {
        if (std::string undelivered = host.Uploads().Undelivered(host.Analytics());
            !undelivered.empty()) {
            std::fprintf(stderr, "tether run: %s\n", undelivered.c_str());
            return 3;
        }
    }
    return 0;
}

}  // namespace tether

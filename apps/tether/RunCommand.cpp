#include "RunCommand.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "AnalyticsReport.h"
#include "Autopilot.h"
#include "Host.h"
#include "InputScript.h"
#include "Options.h"
#include "Summary.h"
#include "SwingReport.h"
#include "engine/fsm/FsmSummary.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/Snapshot.h"

namespace tether {

namespace {

constexpr double FRAME_SECONDS = 1.0 / 60.0;

const char* const RUN_USAGE =
    "usage: tether run [--scene FILE] [--seconds S] [--input FILE] [--data DIR] [--seed N]\n"
    "                  [--summary-json FILE] [--trace FILE.csv] [--log FILE] [--realtime]\n"
    "                  [--snapshot FILE.png] [--locale ID] [--gateway URL|off] [--drain-seconds "
    "S]\n"
    "                  [--platform android|iphone|linux|editor]\n"
    "  --gateway: the analytics gateway's base URL (default: a collector started in-process on\n"
    "  127.0.0.1); --drain-seconds: real time allowed for uploading what is left (default 30).\n";

std::string TraceStateOf(GameObject& object) {
    for (const auto& component : object.Components()) {
        if (auto* behaviour = dynamic_cast<Behaviour*>(component.get())) {
            std::string state = behaviour->TraceState();
            if (!state.empty()) return state;
        }
    }
    return {};
}

class TraceWriter {
  public:
    bool Open(const std::string& path) {
        _file = std::fopen(path.c_str(), "w");
        if (_file) std::fputs("frame,t,x,y,z,vx,vy,vz,state\n", _file);
        return _file != nullptr;
    }
    ~TraceWriter() {
        if (_file) std::fclose(_file);
    }
    void Row(World& world) {
        if (!_file) return;
        GameObject* player = SceneRenderer::FindBody(world);
        Vector3 p, v;
        std::string state;
        if (player) {
            p = player->GetTransform().Position();
            if (auto* body = player->GetComponent<Rigidbody>()) v = body->Velocity();
            state = TraceStateOf(*player);
        }
        // %.9g prints every float exactly, so equal runs give equal files.
        std::fprintf(_file, "%lld,%.6f,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%s\n",
                     static_cast<long long>(world.GetTime().frameCount), world.GetTime().time, p.x,
                     p.y, p.z, v.x, v.y, v.z, state.c_str());
    }

  private:
    std::FILE* _file = nullptr;
};

class Progress {
  public:
    Progress() : _enabled(isatty(STDERR_FILENO) != 0), _start(std::chrono::steady_clock::now()) {}
    void Update(double simulated, double total) {
        if (!_enabled) return;
        auto now = std::chrono::steady_clock::now();
        if (now - _start < std::chrono::seconds(1) || now - _last < std::chrono::milliseconds(200))
            return;
        _last = now;
        _shown = true;
        std::fprintf(stderr, "\r  simulating %6.1f / %.1f s (%3.0f%%)", simulated, total,
                     total > 0 ? 100.0 * simulated / total : 100.0);
        std::fflush(stderr);
    }
    void Finish() {
        if (_shown) std::fprintf(stderr, "\r%60s\r", "");
    }

  private:
    bool _enabled;
    bool _shown = false;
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

}  // namespace

int RunCommand(const std::vector<std::string>& args) {
    Options options;
    std::string error;
    if (!options.Parse(args,
                       {"scene", "seconds", "input", "data", "seed", "summary-json", "trace", "log",
                        "snapshot", "locale", "gateway", "drain-seconds", "platform"},
                       {"realtime", "help"}, error)) {
        std::fprintf(stderr, "tether run: %s\n%s", error.c_str(), RUN_USAGE);
        return 2;
    }
    if (options.Has("help")) {
        std::fputs(RUN_USAGE, stdout);
        return 0;
    }
    double seconds = 0;
    long long seed = 0;
    double drainSeconds = 0;
    if (!options.GetDouble("seconds", 60.0, 0.0, 1e7, seconds, error) ||
        !options.GetInt("seed", 1, 0, 1LL << 62, seed, error) ||
        !options.GetDouble("drain-seconds", 30.0, 0.0, 86400.0, drainSeconds, error)) {
        std::fprintf(stderr, "tether run: %s\n", error.c_str());
        return 2;
    }

    HostOptions hostOptions;
    const std::map<std::string, RuntimePlatform> platforms{
        {"android", RuntimePlatform::Android},
        {"iphone", RuntimePlatform::IPhonePlayer},
        {"linux", RuntimePlatform::LinuxPlayer},
        {"editor", RuntimePlatform::WindowsEditor}};
    if (options.Has("platform")) {
        auto platform = platforms.find(options.Get("platform"));
        if (platform == platforms.end()) {
            std::fprintf(
                stderr,
                "tether run: --platform: expected android, iphone, linux or editor, got \"%s\"\n",
                options.Get("platform").c_str());
            return 2;
        }
        hostOptions.platform = platform->second;
    }
    hostOptions.scenePath = options.Get("scene", hostOptions.scenePath);
    hostOptions.logPath = options.Get("log");
    hostOptions.dataDir = options.Get("data");
    hostOptions.seed = seed;
    hostOptions.locale = options.Get("locale");
    hostOptions.gatewayUrl = options.Get("gateway");

    std::unique_ptr<IInputSource> input;
    if (options.Has("input")) {
        auto script = InputScript::Load(options.Get("input"), error);
        if (!script) {
            std::fprintf(stderr, "tether run: %s\n", error.c_str());
            return 2;
        }
        input = std::make_unique<InputScript>(std::move(*script));
    } else {
        input = std::make_unique<Autopilot>();
    }

    TraceWriter trace;
    if (options.Has("trace") && !trace.Open(options.Get("trace"))) {
        std::fprintf(stderr, "tether run: --trace: cannot write %s\n",
                     options.Get("trace").c_str());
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
    bool realtime = options.Has("realtime");
    auto wallStart = std::chrono::steady_clock::now();
    auto frames = static_cast<long long>(seconds / FRAME_SECONDS + 0.5);
    Progress progress;
    SwingReport swingReport;
    for (long long frame = 0; frame < frames && !world.GetApplication().quitRequested; ++frame) {
        host.Clock().Advance(FRAME_SECONDS);
        world.Frame(FRAME_SECONDS);
        trace.Row(world);
        if (options.Has("snapshot")) snapshot.Record(world);
        swingReport.Observe(world);
        progress.Update(static_cast<double>(frame + 1) * FRAME_SECONDS, seconds);
        if (realtime) {
            std::this_thread::sleep_until(
                wallStart + std::chrono::duration<double>((frame + 1) * FRAME_SECONDS));
        }
    }
    progress.Finish();
    host.Uploads().Drain(host.Clock(), world.GetMainLoop(), drainSeconds);
    if (options.Has("snapshot") && !WriteSnapshot(world, snapshot, options.Get("snapshot")))
        return 1;

    Summary summary;
    summary.Set("scene", hostOptions.scenePath);
    summary.Set("simulated seconds", world.GetTime().time);
    summary.Set("frames", static_cast<std::int64_t>(world.Stats().frames));
    summary.Set("physics steps", static_cast<std::int64_t>(world.Stats().physicsSteps));
    summary.SetJson("state machines", StateMachinesSummary(world).dump(), StateMachinesLine(world));
    analyticsReport.AddTo(summary, host.GameAnalyticsSdk());
    swingReport.AddTo(summary);
    host.Uploads().AddTo(summary);
    std::fputs(summary.ToText().c_str(), stdout);
    if (options.Has("summary-json")) {
        std::ofstream out(options.Get("summary-json"));
        out << summary.ToJson();
        if (!out) {
            std::fprintf(stderr, "tether run: --summary-json: cannot write %s\n",
                         options.Get("summary-json").c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace tether

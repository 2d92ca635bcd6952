#pragma once
// What every tether command sets up: clock, log, registry, a world and its scene.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "AnalyticsUploads.h"
#include "analytics/front/AnalyticsRuntime.h"
#include "engine/Clocks.h"
#include "engine/LogSinks.h"
#include "engine/SceneLoader.h"
#include "engine/WriteBehindLogSink.h"
#include "engine/appservices/HostAppServices.h"
#include "engine/http/CurlHttpClient.h"
#include "engine/prefs/SqlitePreferenceStore.h"
#include "engine/resources/FileResources.h"
#include "engine/sdk/RecordingAttributionSdk.h"
#include "engine/sdk/RecordingGameAnalyticsSdk.h"
#include "engine/sdk/RecordingSocialSdk.h"
#include "engine/text/IcuTextServices.h"
#include "engine/ui/UiHost.h"
#include "platform/ComponentRegistry.h"
#include "platform/Files.h"
#include "platform/Fsm.h"
#include "platform/Screen.h"
#include "platform/World.h"

namespace tether {

struct HostOptions {
    std::string scenePath = "scenes/demo.json";
    std::string logPath;  // empty: standard error; "-": standard output
    // The least important lines the log keeps: "debug", "info", "warning" or "error"; empty for
    // warning on the terminal and debug in a file (or on standard output).
    std::string logLevel;
    std::filesystem::path dataDir;
    long long seed = 1;  // of the autopilot's release angles
    // Build data (settings, templates); empty: the "resources" folder beside the scenes folder.
    std::filesystem::path resourcesDir;
    std::string locale;  // empty: the process environment's
    // Analytics gateway: empty for a collector started in-process on 127.0.0.1, "off" for no
    // uploads, or a base URL ("{0}" is filled with the server environment).
    std::string gatewayUrl;
    // The engine clock's wall time at start-up (a run that must come out the same to the byte);
    // none: the real UTC time.
    std::optional<WallTime> startTime;
    // The running platform the game sees (11 Android, 8 iPhone, 13 Linux, 7 Windows editor).
    RuntimePlatform platform = RuntimePlatform::Android;
};

class Host {
  public:
    explicit Host(HostOptions options);
    ~Host();

    // Opens the log, takes the data folder (no other process may use it at the same time) and
    // loads the scene; an error message (for exit status 2) or empty.
    std::string Start();

    ManualClock& Clock() { return _clock; }
    Log& GetLog() { return _log; }
    World& GetWorld() { return *_world; }
    const ComponentRegistry& Registry() const { return _registry; }
    // The loader the scene came from, with the files it has parsed.
    const SceneLoader& Loader() const { return *_loader; }
    TextServices& Text() { return _text; }
    const HostOptions& Options() const { return _options; }
    RecordingGameAnalyticsSdk& GameAnalyticsSdk() { return *_gameAnalyticsSdk; }
    const AnalyticsUploads& Uploads() const { return _uploads; }
    // The analytics client, once Start has made it.
    AnalyticsRuntime& Analytics() { return *_analytics; }
    RecordingAttributionSdk& AttributionSdk() { return *_attributionSdk; }
    CurlHttpClient& Http() { return _uploads.Client(); }
    // The log's lines reach its file or standard error behind the frames: this writes out every
    // line so far.
    void FlushLog() const;
    // The scene, its simulated time, frames and physics steps: how every command's summary opens.
    // The log's lines so far are written out first, so that none comes after the summary.
    void AddTo(Summary& summary) const;

  private:
    HostOptions _options;
    ManualClock _clock;
    Log _log;
    // The log's lines reach their file on a worker: a frame never waits for a write() of them.
    std::shared_ptr<WriteBehindLogSink> _behind;
    ComponentRegistry _registry;
    FsmActionRegistry _actions;
    IcuTextServices _text;
    std::unique_ptr<SceneLoader> _loader;
    std::unique_ptr<World> _world;
    // Made with the world and gone before it.
    std::unique_ptr<UiHost> _ui;
    std::unique_ptr<RecordingSocialSdk> _socialSdk;
    std::unique_ptr<RecordingGameAnalyticsSdk> _gameAnalyticsSdk;
    std::unique_ptr<RecordingAttributionSdk> _attributionSdk;
    std::unique_ptr<FileResources> _resources;
    // The demo's canvas size.
    Screen _screen{1280, 720};
    // Held while anything of this run may write to the data folder: a second process on the
    // same folder would send every event file twice.
    FolderLock _dataLock;
    // The analytics client's services; its state ends before the world goes.
    std::unique_ptr<IPreferenceStore> _prefs;
    std::unique_ptr<HostAppServices> _appServices;
    AnalyticsUploads _uploads;
    std::unique_ptr<AnalyticsRuntime> _analytics;
};

// $XDG_DATA_HOME/tether, or ~/.local/share/tether.
std::filesystem::path DefaultDataDir();

}  // namespace tether

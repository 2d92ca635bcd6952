#include "Host.h"

#include <cstdio>
#include <cstdlib>

#include "Registration.h"
#include "analytics/front/Lumafex.h"
#include "platform/Files.h"

namespace tether {

std::filesystem::path DefaultDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        return std::filesystem::path(xdg) / "tether";
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / ".local" / "share" / "tether";
    }
    return std::filesystem::path(".tether-data");
}

namespace {

// The "resources" folder of the project that holds the scene: the first one found going up
// from the scene's folder, else the one in the working folder.
std::filesystem::path FindResourcesDir(const std::filesystem::path& scenePath) {
    std::filesystem::path dir = std::filesystem::absolute(scenePath).parent_path();
    for (; !dir.empty(); dir = dir.parent_path()) {
        if (std::filesystem::is_directory(dir / "resources")) return dir / "resources";
        if (dir == dir.parent_path()) break;
    }
    return "resources";
}

// Whether a data folder (not a file in its place) can keep a run's events: one that takes a new
// file of a few KB in the event folder. Empty, or what is wrong.
std::string DataFolderProblem(const std::filesystem::path& dataDir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path events = AnalyticsRuntime::EventFolder(dataDir);
    fs::create_directories(events, ec);
    if (ec) return ec.message();
    // Not an event file's name: nothing ever sends it.
    std::string probe = (events / ".tether-probe").string();
    AppendFile file;
    if (!file.Open(probe)) return file.Error();
    bool written = file.Write(std::string(4096, '\n'));
    std::string error = file.Error();
    file.Close();
    fs::remove(probe, ec);
    return written ? std::string() : error;
}

}  // namespace

Host::Host(HostOptions options)
    : _options(std::move(options)),
      _clock(_options.startTime.value_or(std::chrono::system_clock::now())) {
    // A run on the real time shows the machine's local time too; a reproducible one stays on UTC.
    if (!_options.startTime) _clock.SetUtcOffset(RealClock().UtcOffset(_clock.Now()));
    if (_options.dataDir.empty()) _options.dataDir = DefaultDataDir();
    if (_options.resourcesDir.empty()) _options.resourcesDir = FindResourcesDir(_options.scenePath);
    RegisterActions(_actions);
    RegisterEverything(_registry, _actions, _text);
    if (!_options.locale.empty()) _text.SetCurrentLocale(_options.locale);
    _loader = std::make_unique<SceneLoader>(_registry);
}

Host::~Host() {
    _analytics.reset();
    _uploads.Stop();
    _ui.reset();
    _world.reset();
    _socialSdk.reset();
    _gameAnalyticsSdk.reset();
    _attributionSdk.reset();
    if (_behind) _log.RemoveSink(_behind);
}

std::string Host::Start() {
    LogLevel level = _options.logPath.empty() ? LogLevel::Warning : LogLevel::Debug;
    if (!_options.logLevel.empty() && !LogLevelFromName(_options.logLevel, level)) {
        return "--log-level: expected error, warning, info or debug, got \"" + _options.logLevel +
               "\"";
    }
    std::string resolvedLocale;
    if (!_options.locale.empty()) {
        resolvedLocale = IcuTextServices::ResolveLocale(_options.locale);
        if (resolvedLocale.empty()) {
            return "--locale: ICU has no locale \"" + _options.locale +
                   "\", nor one it falls back to short of the root locale (examples of those "
                   "it has: en_US, tr_TR, zh_CN, sr_RS, de, fr_CA)";
        }
    }
    auto sink = std::make_shared<StreamLogSink>(_options.logPath, level);
    if (!sink->IsOpen()) return "--log: cannot open " + _options.logPath + " for writing";
    _behind = std::make_shared<WriteBehindLogSink>(std::move(sink));
    _log.AddSink(_behind);
    if (!resolvedLocale.empty()) {
        _log.Info("Text: locale " + _options.locale + " uses ICU's data for " + resolvedLocale);
    }
    _world = std::make_unique<World>(_clock, _log);
    _world->GetApplication().platform = _options.platform;
    _world->SetRegistry(&_registry);
    _ui = std::make_unique<UiHost>(*_world);
    _resources = std::make_unique<FileResources>(_options.resourcesDir, _registry, &_log);
    _world->GetServices().Add<IResources>(*_resources);
    // The social SDK's stored settings are build data of their own.
    SocialSdkSettings socialSettings;
    if (auto stored = _resources->Load("SocialSdk/Settings")) {
        socialSettings.appId = stored->GetString("appId");
        socialSettings.clientToken = stored->GetString("clientToken");
    }
    _socialSdk =
        std::make_unique<RecordingSocialSdk>(socialSettings, &_log, &_world->GetMainLoop());
    _socialSdk->SetCompletion(RecordingSocialSdk::Completion::Posted);
    _world->GetServices().Add<ISocialSdk>(*_socialSdk);
    _world->GetServices().Add<Screen>(_screen);
    // The external SDK keeps its own copy of its keys, taken from the analytics build data.
    // Those of the running platform: the iPhone player has keys of its own, every other
    // platform plays the Android build.
    GameAnalyticsSettings gameAnalyticsSettings;
    if (auto analyticsSettings = _resources->Load("Lumafex/Settings")) {
        std::string platform =
            _options.platform == RuntimePlatform::IPhonePlayer ? "ios" : "android";
        gameAnalyticsSettings.gameKey = analyticsSettings->GetString(platform + "GameKey");
        gameAnalyticsSettings.secretKey = analyticsSettings->GetString(platform + "SecretKey");
    }
    _gameAnalyticsSdk = std::make_unique<RecordingGameAnalyticsSdk>(gameAnalyticsSettings, &_log);
    _world->GetServices().Add<IGameAnalyticsSdk>(*_gameAnalyticsSdk);
    _attributionSdk = std::make_unique<RecordingAttributionSdk>(&_log);
    _world->GetServices().Add<IAttributionSdk>(*_attributionSdk);

    std::error_code ignored;
    std::filesystem::create_directories(_options.dataDir, ignored);
    // A folder that cannot take the lock file cannot hold events either: that is said below.
    if (_dataLock.Lock(_options.dataDir.string()) == FolderLock::Outcome::Held) {
        std::string holder = _dataLock.HolderPid() > 0
                                 ? "process " + std::to_string(_dataLock.HolderPid())
                                 : std::string("another process");
        return "the data folder " + _options.dataDir.string() + " is in use by " + holder +
               " (another tether run or play): wait for it to end, or give this one a folder of "
               "its own with --data DIR";
    }
    // Said once here, in one line, and not again by the pieces that meet the same folder; the
    // run goes on and its summary counts what was lost.
    bool notAFolder = std::filesystem::exists(_options.dataDir, ignored) &&
                      !std::filesystem::is_directory(_options.dataDir, ignored);
    std::string problem = notAFolder ? "it is not a folder" : DataFolderProblem(_options.dataDir);
    // A file in the folder's place can hold no store at all: the preferences live in memory.
    std::string prefsInMemory;
    if (notAFolder) {
        _prefs = std::make_unique<MemoryPreferenceStore>();
        prefsInMemory = ", and its preferences are kept in memory only";
    } else {
        auto store = std::make_unique<SqlitePreferenceStore>(
            (_options.dataDir / SqlitePreferenceStore::FILE_NAME).string(), _log, _clock,
            !problem.empty());
        if (!problem.empty() && !store->IsPersistent()) {
            prefsInMemory = ", and its preferences are kept in memory";
        }
        _prefs = std::move(store);
    }
    if (!problem.empty()) {
        std::fprintf(stderr,
                     "tether: the data folder %s cannot hold events (%s): the events of "
                     "this run are lost%s\n",
                     _options.dataDir.string().c_str(), problem.c_str(), prefsInMemory.c_str());
    }
    AppServicesSettings appSettings;
    appSettings.dataFolder = _options.dataDir.string();
    _appServices = std::make_unique<HostAppServices>(appSettings, _world->GetMainLoop());
    AnalyticsServices services;
    services.clock = &_clock;
    services.mainLoop = &_world->GetMainLoop();
    services.log = &_log;
    services.prefs = _prefs.get();
    services.app = _appServices.get();
    services.platform = _world->GetApplication().platform;
    services.dataFolderProblemReported = !problem.empty();
    if (std::string error = _uploads.Start(_options.gatewayUrl, _world->GetMainLoop());
        !error.empty())
        return error;
    services.http = _uploads.Http();
    services.gatewayUrlTemplate = _uploads.GatewayUrlTemplate();
    _analytics = std::make_unique<AnalyticsRuntime>(services);
    std::filesystem::path scene(_options.scenePath);
    _world->SetSceneLoader(_loader->ByName(scene.parent_path()));
    SceneLoadResult result = _loader->LoadFile(*_world, scene);
    if (!result.Ok()) return result.error;
    // The attribution SDK starts once the scene's start-up object has loaded the token.
    _attributionSdk->Start([] { return Lumafex::getToken(); });
    _world->SetActiveSceneName(scene.stem().string());
    return {};
}

void Host::FlushLog() const {
    if (_behind) _behind->Flush();
}

void Host::AddTo(Summary& summary) const {
    FlushLog();
    summary.Set("scene", "scene", _options.scenePath);
    summary.Set("simulated time", "simulatedSeconds", _world->GetTime().time, "s", 1);
    summary.Set("frames", "frames", static_cast<std::int64_t>(_world->Stats().frames));
    summary.Set("physics steps", "physicsSteps",
                static_cast<std::int64_t>(_world->Stats().physicsSteps));
}

}  // namespace tether

#include "Host.h"

#include <cstdlib>

#include "Registration.h"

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

Host::Host(HostOptions options) : _options(std::move(options)) {
    if (_options.dataDir.empty()) _options.dataDir = DefaultDataDir();
    RegisterEverything(_registry);
    _loader = std::make_unique<SceneLoader>(_registry);
}

Host::~Host() {
    _ui.reset();
    _world.reset();
    _socialSdk.reset();
    if (_sink) _log.RemoveSink(_sink);
}

std::string Host::Start() {
    _sink = std::make_shared<StreamLogSink>(_options.logPath);
    if (!_sink->IsOpen()) return "--log: cannot open " + _options.logPath + " for writing";
    _log.AddSink(_sink);
    _world = std::make_unique<World>(_clock, _log);
    _world->SetRegistry(&_registry);
    _ui = std::make_unique<UiHost>(*_world);
    // The social SDK's stored settings are build data; these are the demo's.
    _socialSdk = std::make_unique<RecordingSocialSdk>(
        SocialSdkSettings{"demo-social-app", "demo-client-token"}, &_log, &_world->GetMainLoop());
    _socialSdk->SetCompletion(RecordingSocialSdk::Completion::Posted);
    _world->SetService<ISocialSdk>(_socialSdk.get());
    std::filesystem::path scene(_options.scenePath);
    _world->SetSceneLoader(_loader->ByName(scene.parent_path()));
    SceneLoadResult result = _loader->LoadFile(*_world, scene);
    if (!result.Ok()) return result.error;
    _world->SetActiveSceneName(scene.stem().string());
    return {};
}

}  // namespace tether

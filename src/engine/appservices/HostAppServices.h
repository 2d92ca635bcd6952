#pragma once
// The host's application services: identity from the settings, the device from the machine, the
// advertising id configured or generated once per run. Main thread only.

#include <optional>
#include <string>

#include "platform/AppServices.h"
#include "platform/MainLoop.h"

namespace tether {

struct AppServicesSettings {
    std::string packageIdentifier = "com.pelmora.tether";
    std::string version = "1.0.0";
    std::string dataFolder;  // empty: $XDG_DATA_HOME/tether, else ~/.local/share/tether
    std::optional<std::string> deviceModel;      // default: read from the machine
    std::optional<std::string> operatingSystem;  // default: read from the machine
    std::optional<std::string> localeCountry;    // default: the process's default locale
    NetworkReachability reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
    std::optional<std::string> advertisingId;  // default: a random id made once per run
    bool adTrackingEnabled = true;
};

class HostAppServices : public IAppServices {
  public:
    HostAppServices(AppServicesSettings settings, MainLoop& mainLoop);

    const std::string& PackageIdentifier() const override { return _settings.packageIdentifier; }
    const std::string& Version() const override { return _settings.version; }
    const std::string& DeviceModel() const override { return _deviceModel; }
    const std::string& OperatingSystem() const override { return _operatingSystem; }
    NetworkReachability Reachability() const override { return _settings.reachability; }
    const std::string& PersistentDataPath() const override { return _dataFolder; }
    const std::string& DefaultLocaleCountry() const override { return _localeCountry; }
    void RequestAdvertisingId(AdvertisingIdCallback callback) override;

    // The data folder the settings give, or the user's default one.
    static std::string DefaultDataFolder();

  private:
    AppServicesSettings _settings;
    MainLoop& _mainLoop;
    std::string _deviceModel;
    std::string _operatingSystem;
    std::string _localeCountry;
    std::string _dataFolder;
    std::string _advertisingId;
};

}  // namespace tether

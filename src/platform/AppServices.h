#pragma once
// What the host tells the game about the installation and the device. The host fills it from its
// settings, the machine and its command line. Main thread only, except where a method says so.

#include <functional>
#include <string>

namespace tether {

enum class NetworkReachability {
    NotReachable = 0,
    ReachableViaCarrierDataNetwork = 1,
    ReachableViaLocalAreaNetwork = 2,
};

// id, whether ad tracking is enabled, error text (empty when none).
using AdvertisingIdCallback = std::function<void(const std::string& advertisingId,
                                                 bool trackingEnabled, const std::string& error)>;

class IAppServices {
  public:
    virtual ~IAppServices() = default;
    // The texts are the services' own, read for every analytics event without a copy: they stay
    // valid while the services live and change only on the main thread.
    virtual const std::string& PackageIdentifier() const = 0;
    virtual const std::string& Version() const = 0;
    virtual const std::string& DeviceModel() const = 0;
    virtual const std::string& OperatingSystem() const = 0;
    // Any thread.
    virtual NetworkReachability Reachability() const = 0;
    // The persistent data folder, without a trailing slash.
    virtual const std::string& PersistentDataPath() const = 0;
    // Country code of the default locale ("US"), or "" when the locale names none.
    virtual const std::string& DefaultLocaleCountry() const = 0;
    // Asks for the advertising identifier; the answer always arrives later, on the main loop.
    virtual void RequestAdvertisingId(AdvertisingIdCallback callback) = 0;
};

}  // namespace tether

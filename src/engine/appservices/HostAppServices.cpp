/*
 * Answers questions about the app and its device on a desktop host. The constructor settles the
 * device values, the data folder and the advertising id once, taking a configured value where
 * there is one and otherwise asking the machine. The accessors then return stored strings, and
 * only the advertising id is delivered through the main loop.
 */
#include "engine/appservices/HostAppServices.h"

#include <sys/utsname.h>
#include <unicode/locid.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/Uuid.h"

namespace tether {

namespace {

std::string ReadFirstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    // A file that cannot be opened gives an empty line, which MachineModel takes as no answer.
    if (in) std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

std::string MachineModel() {
    std::string model = ReadFirstLine("/sys/devices/virtual/dmi/id/product_name");
    if (!model.empty()) return model;
    utsname name{};
    // Without a product name the hardware name stands in, such as x86_64.
    if (uname(&name) == 0) return name.machine;
    return "unknown";
}

std::string MachineOperatingSystem() {
    utsname name{};
    if (uname(&name) != 0) return "unknown";
    return std::string(name.sysname) + " " + name.release;
}

}  // namespace

HostAppServices::HostAppServices(AppServicesSettings settings, MainLoop& mainLoop)
    : _settings(std::move(settings)), _mainLoop(mainLoop) {
    _deviceModel = _settings.deviceModel.value_or(MachineModel());
    _operatingSystem = _settings.operatingSystem.value_or(MachineOperatingSystem());
    _localeCountry = _settings.localeCountry.value_or(icu::Locale::getDefault().getCountry());
    // The loop below strips trailing slashes, so "/srv/data//" becomes "/srv/data"; it stops at
    // one character to keep the root folder "/".
    _dataFolder = _settings.dataFolder.empty() ? DefaultDataFolder() : _settings.dataFolder;
    while (_dataFolder.size() > 1 && _dataFolder.back() == '/') _dataFolder.pop_back();
    _advertisingId = _settings.advertisingId.value_or(NewUuid());
}

void HostAppServices::RequestAdvertisingId(AdvertisingIdCallback callback) {
    // Posted even though the answer is known: callers rely on it arriving later, never inline.
    _mainLoop.Post([callback = std::move(callback), id = _advertisingId,
                    enabled = _settings.adTrackingEnabled] {
        // id and enabled are copies made at the time of the request, so this task does not touch
        // the services object.
        if (callback) callback(id, enabled, "");
    });
}

std::string HostAppServices::DefaultDataFolder() {
    // A variable that is set but empty counts as unset; otherwise the folder would become
    // "/tether".
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/tether";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/tether";
    return "./tether-data";
}

}  // namespace tether

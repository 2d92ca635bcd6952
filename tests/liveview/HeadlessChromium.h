#pragma once
// A headless Chromium driven over the DevTools protocol on a pipe (--remote-debugging-pipe: JSON
// messages ending in a NUL byte on descriptors 3 and 4), so a test needs no port and no web
// socket. Each browser gets a fresh profile folder, removed when it closes. Every call waits
// for its answer a bounded time. One thread uses it.

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tether::test {

class HeadlessChromium {
  public:
    HeadlessChromium() = default;
    ~HeadlessChromium();
    HeadlessChromium(const HeadlessChromium&) = delete;
    HeadlessChromium& operator=(const HeadlessChromium&) = delete;

    // The browser to use: $TETHER_CHROMIUM, else the chromium the build found, else chromium,
    // chromium-browser or google-chrome on the PATH; empty when there is none.
    static std::string Find();

    // Starts the browser with one blank page of width x height to drive.
    bool Start(const std::string& binary, int width, int height, std::string& error);
    // A command to the page; its result, or nullopt with error set.
    std::optional<nlohmann::json> Call(const std::string& method, nlohmann::json params,
                                       std::string& error, double seconds = 10.0);
    // Runs a script in the page (it may return a promise) and gives its value.
    std::optional<nlohmann::json> Evaluate(const std::string& script, std::string& error,
                                           double seconds = 10.0);
    // The browser's own output, for a failure message.
    std::string Log() const;

  private:
    std::optional<nlohmann::json> Send(nlohmann::json message, std::string& error, double seconds);
    void Close();

    pid_t _pid = -1;
    int _toBrowser = -1;
    int _fromBrowser = -1;
    std::string _profile;
    std::string _buffer;
    std::string _session;
    int _nextId = 1;
};

}  // namespace tether::test

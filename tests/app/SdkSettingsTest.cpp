// The SDK stand-ins get the running platform's keys from the build data and never log them whole.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Host.h"
#include "engine/sdk/MaskedSecret.h"

namespace tether {
namespace {

TEST(MaskedSecretTest, ShowsAShortPrefixOnly) {
    // The part shown shrinks with the length: four characters of 32, two of nine and none of
    // three, where the ellipsis stands alone. An empty value reads "(none)", which tells a missing
    // key from a hidden one.
    const std::pair<const char*, const char*> cases[] = {
        {"d3m0a11c0ffee5eed0f1a7e5a2b4c6d8", "d3m0\u2026"},
        {"dm0tk9and", "dm\u2026"},
        {"abc", "\u2026"},
        {"", "(none)"},
    };
    for (const auto& [secret, shown] : cases) EXPECT_EQ(MaskedSecret(secret), shown) << secret;
}

// Runs a host once for each platform, compares the keys its SDK stored with the settings file,
// then searches the log for every platform's values in full.
TEST(SdkSettingsTest, EachPlatformGetsItsOwnKeysAndTheLogShowsThemMasked) {
    std::string source = std::getenv("TETHER_SOURCE_DIR") ? std::getenv("TETHER_SOURCE_DIR") : ".";
    nlohmann::json settings =
        nlohmann::json::parse(std::ifstream(source + "/resources/Lumafex/Settings.json"));
    auto dir = std::filesystem::temp_directory_path() / ("tether-sdk-" + std::to_string(getpid()));
    struct Case {
        RuntimePlatform platform;
        // Start of the field names in the settings file: "android" with "GameKey" gives
        // androidGameKey.
        const char* prefix;
    };
    for (const Case& c :
         {Case{RuntimePlatform::Android, "android"}, Case{RuntimePlatform::IPhonePlayer, "ios"}}) {
        // Clears the previous platform's log and data, so that the log read below comes from this
        // host alone.
        std::filesystem::remove_all(dir);
        HostOptions options;
        options.scenePath = source + "/scenes/demo.json";
        options.dataDir = dir / "data";
        options.logPath = (dir / "log.txt").string();
        options.gatewayUrl = "off";
        options.platform = c.platform;
        std::filesystem::create_directories(dir);
        std::string log;
        {
            // The inner block destroys the host before its folder is deleted, on the next pass or
            // at the end. The log text is copied out first.
            Host host(options);
            ASSERT_EQ(host.Start(), "");
            // Half a simulated second. The clock moves before the world does, so each frame sees
            // its own time.
            for (int frame = 0; frame < 30; ++frame) {
                host.Clock().Advance(1.0 / 60);
                host.GetWorld().Frame(1.0 / 60);
            }
            std::string key = settings[std::string(c.prefix) + "GameKey"];
            std::string secret = settings[std::string(c.prefix) + "SecretKey"];
            EXPECT_EQ(host.GameAnalyticsSdk().StoredSettings().gameKey, key);
            EXPECT_EQ(host.GameAnalyticsSdk().StoredSettings().secretKey, secret);
            // Lines still held in a buffer would be missing from the file read next.
            host.FlushLog();
            std::stringstream text;
            text << std::ifstream(options.logPath).rdbuf();
            log = text.str();
            EXPECT_NE(log.find("game key " + MaskedSecret(key)), std::string::npos) << log;
        }
        // No key, secret or token of any platform appears whole.
        for (const char* field :
             {"androidGameKey", "androidSecretKey", "iosGameKey", "iosSecretKey",
              "androidAttributionToken", "iosAttributionToken"}) {
            std::string value = settings[field];
            // Spaces are taken out, so a value that the settings write in groups is also found if
            // the log prints it joined up.
            value.erase(std::remove(value.begin(), value.end(), ' '), value.end());
            EXPECT_EQ(log.find(value), std::string::npos) << field << "\n" << log;
        }
        // Proves that the attribution start was logged at all; without that line, finding no token
        // in the log would mean little.
        EXPECT_NE(log.find("Attribution: Start (app token "), std::string::npos) << log;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tether

#pragma once
// The pipeline against a real collector on 127.0.0.1, over real HTTP, with event files in a
// temporary data folder and time on a manual clock.

#include <fstream>
#include <nlohmann/json.hpp>

#include "analytics/front/AnalyticsRuntime.h"
#include "analytics/pipeline/QuorvaneAnalyticsManager.h"
#include "analytics/pipeline/SendLoop.h"
#include "analytics/pipeline/Tracker.h"
#include "analytics/pipeline/TrackerObserver.h"
#include "analytics/storage/AnalyticsSessionHelper.h"
#include "analytics_common/AnalyticsFixture.h"
#include "analytics_common/TempDir.h"
#include "collector/Collector.h"
#include "engine/http/CurlHttpClient.h"

namespace tether::test {

class PipelineFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        StartCollector();
        StartRun();
    }
    void StartCollector() {
        collector = std::make_unique<Collector>();
        std::string error;
        ASSERT_TRUE(collector->Start(error)) << error;
    }
    void TearDown() override { EndRun(); }

    void StartRun() {
        if (!app) app = std::make_unique<HostAppServices>(AppSettings(), loop);
        http = std::make_unique<CurlHttpClient>(
            loop, HttpClientSettings{.maxConnectionsPerHost = SendLoop::MAX_UPLOADS_IN_FLIGHT});
        AnalyticsServices services = LocalServices(clock, loop, log, prefs, *app);
        services.http = http.get();
        services.gatewayUrlTemplate = gatewayUrl.empty() ? collector->BaseUrl() : gatewayUrl;
        runtime = std::make_unique<AnalyticsRuntime>(services);
        QuorvaneAnalyticsManager::AddSessionParameters(
            {{AnalyticParameters::DrelbeckVersion, "5.0.3_LX"}});
    }
    void EndRun() {
        runtime.reset();
        http.reset();
        app.reset();
    }
    // The application services of the next run, unless a test sets app before StartRun.
    AppServicesSettings AppSettings() const {
        AppServicesSettings settings = FixedAppSettings();
        settings.dataFolder = DataFolder().string();
        return settings;
    }

    TrackerObserver TheTracker() { return TrackerObserver(Tracker::Instance()); }
    // Makes the session helper and lets it learn the advertising id now, so that events
    // requested from here on go to the writer at once, with no turn of the main loop.
    void LearnAdvertisingId() {
        AnalyticsSessionHelper::DefaultHelper().GetAdvertisingId(nullptr);
        loop.RunDue();
    }
    // The data folder: a temporary folder unless a test sets dataFolder before StartRun.
    std::filesystem::path DataFolder() const {
        return dataFolder.empty() ? data.Path() : dataFolder;
    }
    std::string Folder() { return DataFolder().string() + "/QuorvaneAnalyticsSDK/"; }

    // Runs the main loop until nothing is left to do now: appends written, uploads answered.
    void Settle() {
        for (int round = 0; round < 100000; ++round) {
            ASSERT_TRUE(TheTracker().WaitForAppends());
            ASSERT_TRUE(http->WaitUntilIdle(30.0));
            // Idle first, then nothing due: every completion posted before the check has run.
            bool idle = http->InFlight() == 0;
            if (loop.RunDue() == 0 && idle) return;
        }
        FAIL() << "the pipeline never settled";
    }
    // Moves the clock a second at a time, settling after each.
    void RunFor(double seconds) {
        for (double t = 0; t < seconds; t += 1.0) {
            clock.Advance(std::min(1.0, seconds - t));
            Settle();
        }
    }

    std::vector<std::string> Files() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(Folder(), ec)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<std::string> Lines(const std::string& path) {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::vector<nlohmann::json> Stored() {
        std::vector<nlohmann::json> events;
        for (const auto& event : collector->Events())
            events.push_back(nlohmann::json::parse(event.json));
        return events;
    }
    // The pipeline's own lines, each from its tag on, in the order they were written.
    std::vector<std::string> PipelineLines() {
        std::vector<std::string> lines;
        for (const auto& line : captured->Lines()) {
            auto at = line.message.find("AnalyticsLog/");
            if (at != std::string::npos) lines.push_back(line.message.substr(at + 13));
        }
        return lines;
    }
    std::vector<std::string> LogMessagesWith(const std::string& fragment) {
        std::vector<std::string> found;
        for (const auto& line : captured->Lines()) {
            if (line.message.find(fragment) != std::string::npos) found.push_back(line.message);
        }
        return found;
    }

    TempDir data{"tether-pipeline"};
    std::filesystem::path dataFolder;
    std::string gatewayUrl;  // empty: the collector's
    ManualClock clock;
    MainLoop loop{clock};
    Log log;
    std::shared_ptr<CapturingLogSink> captured = CaptureLines(log);
    MemoryPreferenceStore prefs;
    std::unique_ptr<Collector> collector = std::make_unique<Collector>();
    std::unique_ptr<HostAppServices> app;
    std::unique_ptr<CurlHttpClient> http;
    std::unique_ptr<AnalyticsRuntime> runtime;
};

}  // namespace tether::test

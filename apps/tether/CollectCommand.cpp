#include "CollectCommand.h"

#include <signal.h>

#include <cstdio>

#include "Options.h"
#include "collector/Collector.h"

namespace tether {

namespace {

const char* const COLLECT_USAGE =
    "usage: tether collect [--port P] [--bind ADDR] [--db FILE] [--fail-rate R] [--delay-ms D]\n"
    "                      [--delay-rate R] [--max-body BYTES]\n"
    "  Serves POST /push-analytics (and GET /stats) until interrupted. Binds 127.0.0.1 unless\n"
    "  --bind says otherwise; --port 0 takes any free port; --db keeps the events in a file.\n";

}  // namespace

int CollectCommand(const std::vector<std::string>& args) {
    Options options;
    std::string error;
    if (!options.Parse(args,
                       {"port", "bind", "db", "fail-rate", "delay-ms", "delay-rate", "max-body"},
                       {"help"}, error)) {
        std::fprintf(stderr, "tether collect: %s\n%s", error.c_str(), COLLECT_USAGE);
        return 2;
    }
    if (options.Has("help")) {
        std::fputs(COLLECT_USAGE, stdout);
        return 0;
    }
    CollectorSettings settings;
    long long port = 0, delayMs = 0, maxBody = 0;
    if (!options.GetInt("port", 8787, 0, 65535, port, error) ||
        !options.GetDouble("fail-rate", 0.0, 0.0, 1.0, settings.failRate, error) ||
        !options.GetInt("delay-ms", 0, 0, 600'000, delayMs, error) ||
        !options.GetDouble("delay-rate", 1.0, 0.0, 1.0, settings.delayRate, error) ||
        !options.GetInt("max-body", static_cast<long long>(settings.maxBodyBytes), 1, 1LL << 30,
                        maxBody, error)) {
        std::fprintf(stderr, "tether collect: %s\n", error.c_str());
        return 2;
    }
    settings.port = static_cast<int>(port);
    settings.delayMs = static_cast<int>(delayMs);
    settings.maxBodyBytes = static_cast<std::size_t>(maxBody);
    settings.bindAddress = options.Get("bind", settings.bindAddress);
    settings.databasePath = options.Get("db");

    // Block the stop signals before any thread starts, so that only sigwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Collector collector(settings);
    if (!collector.Start(error)) {
        std::fprintf(stderr, "tether collect: %s\n", error.c_str());
        return 1;
    }
    std::printf("collector listening on %s%s (events in %s)\n", collector.BaseUrl().c_str(),
                Collector::PATH,
                settings.databasePath.empty() ? "memory" : settings.databasePath.c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    collector.Stop();
    CollectorStats stats = collector.Stats();
    std::printf(
        "requests: %lld\nevents accepted: %lld\nduplicates: %lld\nrejected: %lld\ninjected "
        "failures: %lld\n",
        static_cast<long long>(stats.requests), static_cast<long long>(stats.eventsAccepted),
        static_cast<long long>(stats.duplicates), static_cast<long long>(stats.rejected),
        static_cast<long long>(stats.injectedFailures));
    return 0;
}

}  // namespace tether

/*
 * Runs the analytics collector as a command of its own. The overload that takes words hands
 * AddCollectOptions and the other overload to RunCommandLine; the one that takes settings starts
 * the collector, sleeps until a stop signal arrives, then stops it and prints the totals. The exit
 * code is 1 when the collector cannot start and 0 after a signal.
 */
#include "CollectCommand.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "CommandLine.h"

namespace tether {

// The options are bound to the fields of settings, so it must outlive the parse. A field whose
// option is not given keeps the value it holds here.
void AddCollectOptions(CLI::App& command, CollectorSettings& settings) {
    // Run on its own, the collector keeps one port that a game can be pointed at.
    settings.port = 8787;
    // With port 0 the system picks the port, and the address printed once the collector listens
    // tells which.
    command.add_option("--port", settings.port, "the TCP port to listen on (0: any free port)")
        ->type_name("P")
        ->check(IntegerBetween(0, 65535));
    command.add_option("--bind", settings.bindAddress, "the address to listen on")
        ->type_name("ADDR");
    command
        .add_option("--db", settings.databasePath,
                    "keep the events in an SQLite file (default: in memory)")
        ->type_name("FILE");
    command
        .add_option("--store", settings.storeUrl,
                    "keep the events in ClickHouse: clickhouse://HOST:PORT/DATABASE, or a "
                    "cluster's shards clickhouse://HOST:PORT,HOST:PORT/DATABASE?cluster=NAME "
                    "(plain HTTP to a loopback host, HTTPS otherwise)")
        ->type_name("URL");
    command
        .add_option("--store-user", settings.storeUser,
                    "the ClickHouse user (default: $TETHER_STORE_USER, else the server's "
                    "default); the password comes from $TETHER_STORE_PASSWORD")
        ->type_name("USER");
    command
        .add_option("--fail-rate", settings.failRate,
                    "share of requests answered 503 on purpose, from 0 to 1")
        ->type_name("R")
        ->check(NumberBetween(0.0, 1.0));
    command
        .add_option("--delay-ms", settings.delayMs, "delay of a delayed answer, in milliseconds")
        ->type_name("D")
        ->check(IntegerBetween(0, 600'000));
    command
        .add_option("--delay-rate", settings.delayRate,
                    "share of requests delayed by --delay-ms, from 0 to 1")
        ->type_name("R")
        ->check(NumberBetween(0.0, 1.0));
    // The upper limit, 1LL << 30, is 1 GiB.
    command
        .add_option("--max-body", settings.maxBodyBytes,
                    "largest body accepted, in bytes (larger: 413)")
        ->type_name("BYTES")
        ->check(IntegerBetween(1, 1LL << 30));
    command
        .add_option("--allow-host", settings.allowedHosts,
                    "serve requests whose Host is this name too (besides localhost, 127.0.0.1 "
                    "and [::1]); may be given more than once")
        ->type_name("NAME");
    command.footer("Serves POST /push-analytics and GET /stats until interrupted.\n");
}

int CollectCommand(const std::vector<std::string>& args) {
    return RunCommandLine<CollectorSettings>("tether collect",
                                             "Serves the development analytics collector.", args,
                                             AddCollectOptions, CollectCommand);
}

int CollectCommand(const CollectorSettings& given) {
    std::string error;
    // A copy, because the credentials from the environment are filled in below and the caller's
    // settings are const.
    CollectorSettings settings = given;
    StoreCredentialsFromEnvironment(settings.storeUser, settings.storePassword);
    // Block the stop signals before any thread starts, so that only sigwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A new thread inherits the mask of the thread that makes it. Were the signals blocked after
    // Start, one could be delivered to a collector thread, and its default action would end the
    // process before the totals are printed.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Every connection held open costs a descriptor, and nothing else.
    RaiseOpenFileLimit();
    Collector collector(settings);
    if (!collector.Start(error)) {
        std::fprintf(stderr, "tether collect: %s\n", error.c_str());
        return 1;
    }
    std::printf(
        "collector listening on %s (events in %s)\nsend to it with: tether run --gateway %s\n",
        collector.BoundAddress().c_str(), collector.StoreWhere().c_str(),
        collector.BaseUrl().c_str());
    std::printf("live events: %s/\n", collector.BaseUrl().c_str());
    // Standard output to a pipe or a file is buffered in full, and the process now sleeps: without
    // the flush a script waiting for the address would see nothing.
    std::fflush(stdout);
    int signal = 0;
    // Either signal ends the wait, and which one it was makes no difference. One that came during
    // the start is still pending and is taken at once.
    sigwait(&stopSignals, &signal);
    collector.Stop();
    CollectorStats stats = collector.Stats();
    // The casts make the arguments fit %lld whatever integer type the counters have.
    std::printf(
        "requests: %lld\nevents accepted: %lld\nduplicates: %lld\nrejected: %lld\ninjected "
        "failures: %lld\nstorage failures: %lld\n",
        static_cast<long long>(stats.requests), static_cast<long long>(stats.eventsAccepted),
        static_cast<long long>(stats.duplicates), static_cast<long long>(stats.rejected),
        static_cast<long long>(stats.injectedFailures),
        static_cast<long long>(stats.storageFailures));
    return 0;
}

}  // namespace tether

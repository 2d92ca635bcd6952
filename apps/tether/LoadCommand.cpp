/*
 * Declares the options of the load command and runs it. The options write straight into a
 * LoadSettings, which LoadCommand copies, completes with store credentials and passes to RunLoad.
 * Progress and errors go to standard error and the report to standard output, so the report can be
 * piped on its own.
 */
#include "LoadCommand.h"

#include <cstdio>
#include <cstdlib>

#include "CommandLine.h"

namespace tether {

// The options keep references to the fields of settings, so settings must outlive the parsing of
// the command line. A field whose option is not given keeps the value it already had.
void AddLoadOptions(CLI::App& command, LoadSettings& settings) {
    command.add_option("url", settings.url, "the collector's base URL (loopback only)")
        ->type_name("URL")
        ->required();
    command
        .add_option("--devices", settings.devices, "simulated devices, each one batch at a time")
        ->type_name("N")
        ->check(IntegerBetween(1, 10'000));
    command.add_option("--seconds", settings.seconds, "how long devices start new batches")
        ->type_name("S")
        ->check(NumberBetween(0.1, 86'400.0));
    command
        .add_option("--retry-share", settings.retryShare,
                    "share of batches answered 200 that are sent again, from 0 to 1")
        ->type_name("R")
        ->check(NumberBetween(0.0, 1.0));
    command.add_option("--max-events", settings.maxEvents, "events in a batch: 1 to this")
        ->type_name("N")
        ->check(IntegerBetween(1, 1000));
    command.add_option("--seed", settings.seed, "of the devices' choices and ids (0: a new one)")
        ->type_name("N");
    command
        .add_option("--store", settings.storeUrl,
                    "also count the collector's ClickHouse store (its --store URL); the user and "
                    "password come from $TETHER_STORE_USER and $TETHER_STORE_PASSWORD")
        ->type_name("URL");
    command.add_option("--db", settings.storeDb, "also count the collector's SQLite file")
        ->type_name("FILE");
    command.footer(
        "Checks at the end, against the collector's /stats (and the store, when given), that "
        "nothing acknowledged was lost or stored twice.\n");
}

int LoadCommand(const LoadSettings& given) {
    // The copy lets the credentials be filled in while the caller's settings stay unchanged.
    LoadSettings settings = given;
    StoreCredentialsFromEnvironment(settings.storeUser, settings.storePassword);
    LoadReport report;
    std::string error;
    bool ran = RunLoad(settings, report, error,
                       [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    if (!ran) {
        std::fprintf(stderr, "tether load: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s", report.Summary().c_str());
    // A run that finished can still fail: a non-empty failure in the report gives exit status 1,
    // after the summary has been printed.
    return report.failure.empty() ? 0 : 1;
}

}  // namespace tether

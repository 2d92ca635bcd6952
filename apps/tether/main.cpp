// tether: run the game headless, play it in a window, serve the development collector, or load it.

#include <string>
#include <vector>

#include "CollectCommand.h"
#include "CommandLine.h"
#include "LoadCommand.h"
#include "PlayCommand.h"
#include "RunCommand.h"

// Gives each subcommand a settings struct of its own, parses the arguments once, then hands the
// chosen command its filled settings and returns its result as the exit status.
int main(int argc, char** argv) {
    CLI::App app{"Tether: the swing game and its analytics client on a small engine of our own.",
                 "tether"};
    tether::SetUpCommandLine(app);
    app.set_version_flag("--version", "tether " TETHER_VERSION);
    // Exactly one subcommand must be given, which the dispatch at the end relies on.
    app.require_subcommand(1);
    tether::RunSettings run;
    CLI::App* runCommand = app.add_subcommand("run", "play the scene headless and print a summary");
    tether::AddRunOptions(*runCommand, run);
    tether::PlaySettings play;
    CLI::App* playCommand = app.add_subcommand("play", "play the scene in a window");
    tether::AddPlayOptions(*playCommand, play);
    tether::CollectorSettings collect;
    CLI::App* collectCommand =
        app.add_subcommand("collect", "serve the development analytics collector");
    tether::AddCollectOptions(*collectCommand, collect);
    tether::LoadSettings load;
    CLI::App* loadCommand = app.add_subcommand(
        "load", "send simulated devices' uploads to a collector on this machine");
    tether::AddLoadOptions(*loadCommand, load);

    // A status here means the program ends before any command runs. The vector starts at argv + 1
    // to leave out the program's name.
    if (auto status =
            tether::ParseCommandLine(app, std::vector<std::string>(argv + 1, argv + argc)))
        return *status;
    // A CLI::App tests true once it was named on the parsed command line.
    if (*runCommand) return tether::RunCommand(run);
    if (*playCommand) return tether::PlayCommand(play);
    if (*loadCommand) return tether::LoadCommand(load);
    // With one subcommand required and the other three ruled out, only collect remains.
    return tether::CollectCommand(collect);
}

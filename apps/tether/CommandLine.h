#pragma once
// What the tether commands' command lines share: parsing with CLI11, value checks with messages
// that name the option, and the output paths ("-" is standard output).

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tether {

struct HostOptions;

// Help that shows every default, and the same look for every command.
void SetUpCommandLine(CLI::App& app);

// Parses the arguments after the program or command word. Returns an exit status when the command
// must stop (0 after --help or --version, 2 after an error, both already printed), else nullopt.
std::optional<int> ParseCommandLine(CLI::App& app, const std::vector<std::string>& args);

// The options every command that plays a scene has: scene, data folder, log, locale, seed.
void AddHostOptions(CLI::App& command, HostOptions& options);

// One command on its own, from the arguments after its word (as tests call it): parses them
// into the command's settings and runs it, or gives the status ParseCommandLine gave.
template <class Settings>
int RunCommandLine(const std::string& name, const std::string& description,
                   const std::vector<std::string>& args, void (*addOptions)(CLI::App&, Settings&),
                   int (*run)(const Settings&)) {
    CLI::App command{description, name};
    SetUpCommandLine(command);
    Settings settings;
    addOptions(command, settings);
    if (auto status = ParseCommandLine(command, args)) return *status;
    return run(settings);
}

// --start-time: the engine clock's wall time at start-up, given as ISO-8601 text and read into
// the host's options once it is checked.
void AddStartTimeOption(CLI::App& command, HostOptions& options);

// Value checks whose messages say what was expected and echo what was given.
CLI::Validator NumberBetween(double min, double max);
CLI::Validator IntegerBetween(long long min, long long max);
CLI::Validator OneOf(std::vector<std::string> names);

// The store's user and password from $TETHER_STORE_USER (where no user was given) and
// $TETHER_STORE_PASSWORD: the password only from the environment, as a command line is visible
// to every local user.
void StoreCredentialsFromEnvironment(std::string& user, std::string& password);

// "-" names standard output wherever a command writes a file.
inline bool IsStandardOutput(const std::string& path) {
    return path == "-";
}

// Whether the file can be written, found before a run rather than after it: opens it for writing
// without truncating it, and removes it again if it did not exist. False with error set.
bool CheckWritable(const std::string& path, std::string& error);

// The outputs a command will write, as option names and paths (empty: not written): each must
// be writable and at most one may be standard output. False with error set ("--option: why");
// toStandardOutput tells whether one of them is "-".
bool CheckOutputs(const std::vector<std::pair<std::string, std::string>>& outputs,
                  bool& toStandardOutput, std::string& error);

}  // namespace tether

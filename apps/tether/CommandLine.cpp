/*
 * Reads command lines with CLI11 but words the common mistakes itself, and supplies the options
 * and checks that commands share. ParseCommandLine first runs ArgumentProblem over the words and
 * only then lets CLI11 parse them; it gives an exit code when the command must not run and nothing
 * when it may. The validators run inside that parse and return an empty string for a value they
 * accept, a message for one they refuse. The store credentials and the output checks are separate
 * steps that work on values already read.
 */
#include "CommandLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "Host.h"
#include "IsoTime.h"
#include "engine/NearestName.h"

namespace tether {

namespace {

// %g drops the trailing zeros, so a limit of 1.0 reads "1" where std::to_string would give
// "1.000000".
std::string NumberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The name of the command being parsed, for messages: "tether run".
std::string CommandName(const CLI::App& app) {
    std::string name = app.get_name();
    // Without an argument get_subcommands gives the subcommands a parse has reached, so this works
    // only once CLI11 has parsed; before that the result is just the app's own name.
    for (const CLI::App* sub = &app; !sub->get_subcommands().empty();) {
        sub = sub->get_subcommands().front();
        name += " " + sub->get_name();
    }
    return name;
}

const CLI::App* FindCommand(const CLI::App& app, const std::string& name) {
    // With a filter get_subcommands searches the declared subcommands, so this works before any
    // parse. The app owns the result.
    auto found = app.get_subcommands([&](const CLI::App* sub) { return sub->check_name(name); });
    return found.empty() ? nullptr : found.front();
}

std::vector<std::string> CommandNames(const CLI::App& app) {
    std::vector<std::string> names;
    // The empty braces pick the overload that takes a filter, and an empty filter lets every
    // declared subcommand through. Without them the list would hold the parsed ones, of which
    // there are none yet.
    for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
    return names;
}

// "run, play or collect".
std::string Listed(const std::vector<std::string>& names, const std::string& last = " or ") {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The first name is tested first, so a single name stands alone; two give "a or b", three
        // give "a, b or c".
        text += (i == 0 ? "" : i + 1 == names.size() ? last : ", ") + names[i];
    }
    return text;
}

std::vector<std::string> OptionNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
        // get_lnames leaves out the dashes, which are put back so that the names compare with what
        // was typed. An option with only a short name is not offered.
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    }
    return names;
}

// What CLI11 would report in its own words, or not at all, said as a person would say it before
// CLI11 sees the arguments: an unknown command or option with the nearest name, an option given
// twice, a word that belongs to no option, and a missing value. CLI11 takes the word after an
// option as its value even when that word is another option, so "--seconds --data X" would read
// "--data" as the number of seconds: that is a missing value too. Empty when all is well; name
// is set to the command the arguments are for ("tether run").
std::string ArgumentProblem(const CLI::App& app, const std::vector<std::string>& args,
                            std::string& name) {
    const CLI::App* command = &app;
    name = app.get_name();
    std::size_t first = 0;
    const std::vector<std::string> commands = CommandNames(app);
    // A first word with a dash belongs to the app itself, as in "tether --help", so command then
    // stays the app and the scan starts at word 0.
    if (!commands.empty() && !args.empty() && args[0].rfind('-', 0) != 0) {
        command = FindCommand(app, args[0]);
        if (command == nullptr) {
            std::string suggestion = DidYouMean(args[0], commands);
            return "unknown command \"" + args[0] + "\"" +
                   (suggestion.empty() ? " (the commands are " + Listed(commands, " and ") + ")"
                                       : suggestion);
        }
        name += " " + command->get_name();
        first = 1;
    }
    // Keyed by the option, not by the name typed, so two spellings of one option count as given
    // twice.
    std::map<const CLI::Option*, std::vector<std::string>> given;
    // Set while the last option read was a flag, so that a bare word after it can be explained as
    // a value the flag does not take.
    const CLI::Option* lastFlag = nullptr;
    // Words a command takes without an option name (tether load URL).
    std::size_t positionals = 0;
    for (const CLI::Option* option : command->get_options())
        if (option->get_positional()) ++positionals;
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty word count as bare words, not options. As the value of an
        // option, as in "--log -", "-" does not get here, since the option's turn has already
        // consumed it.
        if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
            if (!lastFlag && arg != "--" && positionals > 0) {
                --positionals;
                continue;
            }
            return "unexpected argument \"" + arg + "\"" +
                   (lastFlag ? " (" + lastFlag->get_name() + " takes no value)" : "");
        }
        std::size_t equals = arg.find('=');
        // "--port=80" gives "--port"; without an equals sign find returns npos and substr keeps
        // the whole word.
        std::string optionName = arg.substr(0, equals);
        const CLI::Option* option = command->get_option_no_throw(optionName);
        if (option == nullptr) {
            std::string message = "unknown option \"" + optionName + "\"";
            std::string suggestion = DidYouMean(optionName, OptionNames(*command));
            if (!suggestion.empty()) return message + suggestion;
            // An option of a command, given before the command's name.
            for (const CLI::App* sub : app.get_subcommands({})) {
                // Looked up only when no command was named: "tether --gateway URL" is answered
                // with the first command that has --gateway.
                if (command == &app && sub->get_option_no_throw(optionName) != nullptr) {
                    return message + " (it is an option of a command: " + app.get_name() + " " +
                           sub->get_name() + " " + optionName + " ...)";
                }
            }
            return message;
        }
        // An option that expects at least zero values is a flag; one that needs a value clears the
        // memory of the flag before it.
        lastFlag = option->get_expected_min() == 0 ? option : nullptr;
        std::vector<std::string>& values = given[option];
        if (lastFlag) {
            // Help and the version are asked for as often as one likes; any other flag said
            // twice was meant once.
            values.push_back(arg);
            bool asking = option == command->get_help_ptr() || option == app.get_version_ptr();
            if (values.size() == 2 && !asking) {
                // The words typed are quoted only when they differ, that is when one flag was
                // given under two names.
                return option->get_name() + " given twice" +
                       (values[0] == values[1] ? ""
                                               : " (" + values[0] + " and " + values[1] + ")") +
                       "; give it once";
            }
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            // The text after the equals sign is taken as it is: it may be empty, and this is the
            // way to pass a value that begins with two dashes.
            value = arg.substr(equals + 1);
        } else if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
            return optionName + " needs a value" +
                   (i + 1 < args.size() ? " (found the option " + args[i + 1] + " instead)" : "");
        } else {
            // Moves past the value, so that the loop does not meet it again as a bare word. A
            // single dash in front is let through: "-" can name standard output, and "-1" is left
            // to the option's own check.
            value = args[++i];
        }
        values.push_back(value);
        // A list option (--allow-host) takes one value each time it is given.
        if (values.size() == 2 && option->get_expected_max() <= 1) {
            return option->get_name() + " given twice (" + values[0] + " and " + values[1] +
                   "); give it once";
        }
    }
    return {};
}

}  // namespace

void SetUpCommandLine(CLI::App& app) {
    // An option copies these defaults when it is added, so this must be called before the options
    // are.
    app.option_defaults()->always_capture_default();
    app.get_formatter()->column_width(30);
}

std::optional<int> ParseCommandLine(CLI::App& app, const std::vector<std::string>& args) {
    // Help that nobody asked for goes to standard error with exit code 2; help asked for goes to
    // standard output with 0.
    if (args.empty() && app.get_require_subcommand_min() > 0) {
        std::fputs(app.help().c_str(), stderr);
        return 2;
    }
    std::string name;
    // ArgumentProblem sets name before its first return, so the message can use it whatever the
    // problem is.
    if (std::string problem = ArgumentProblem(app, args, name); !problem.empty()) {
        std::fprintf(stderr, "%s: %s\n'%s --help' lists the options\n", name.c_str(),
                     problem.c_str(), name.c_str());
        return 2;
    }
    // CLI11 throws for help and version requests too, with types derived from ParseError. Their
    // handlers must stand before the one for ParseError, or "--help" would end as an error with
    // code 2.
    try {
        // This overload of parse takes its words from the back of the vector: "run --seed 5" has
        // to be handed over as "5", "--seed", "run".
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // Goes down to the last command the parse reached, so that "tether run --help" shows the
        // options of run and not those of the app.
        const CLI::App* shown = &app;
        while (!shown->get_subcommands().empty()) shown = shown->get_subcommands().front();
        // A command's help names it in full: "usage: tether run [OPTIONS]".
        std::string parent = shown == &app ? "" : app.get_name();
        std::fputs(shown->help(parent).c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion& version) {
        std::printf("%s\n", version.what());
        return 0;
    } catch (const CLI::ParseError& error) {
        std::string name = CommandName(app);
        std::string message = error.what();
        if (auto at = message.find(" excludes ");
            at != std::string::npos && dynamic_cast<const CLI::ExcludesError*>(&error)) {
            // The 10 characters replaced are " excludes " with both its spaces. The type test
            // leaves alone any other error whose text happens to hold that word, for example in a
            // value it quotes.
            message.replace(at, 10, " cannot be used with ");
        }
        std::fprintf(stderr, "%s: %s\n'%s --help' lists the options\n", name.c_str(),
                     message.c_str(), name.c_str());
        return 2;
    }
    // No exit code: the arguments are read and the command may run.
    return std::nullopt;
}

// The options write into the fields of this object during the parse, so it must live until the
// parse is done.
void AddHostOptions(CLI::App& command, HostOptions& options) {
    command.add_option("--scene", options.scenePath, "the scene file to play")->type_name("FILE");
    command
        .add_option("--data", options.dataDir, "the data folder (default: $XDG_DATA_HOME/tether)")
        ->type_name("DIR");
    command
        .add_option("--log", options.logPath,
                    "append the log to FILE (default: standard error; - for standard output)")
        ->type_name("FILE");
    command
        .add_option("--log-level", options.logLevel,
                    "least important lines kept: error, warning, info or debug "
                    "(default: warning on the terminal, debug with --log)")
        ->type_name("LEVEL")
        ->check(OneOf({"error", "warning", "info", "debug"}));
    command
        .add_option("--locale", options.locale,
                    "the locale of the text actions, e.g. tr_TR (default: the environment's)")
        ->type_name("ID");
    // The upper limit, 2 to the power of 62, fits in long long, the type IntegerBetween reads and
    // compares in.
    command.add_option("--seed", options.seed, "seed of the autopilot's release angles")
        ->type_name("N")
        ->check(IntegerBetween(0, 1LL << 62));
}

// The text is read twice: first by the check, which can refuse it with a message, then by the
// callback, which stores the time in options.
void AddStartTimeOption(CLI::App& command, HostOptions& options) {
    command
        .add_option_function<std::string>(
            "--start-time",
            [&options](const std::string& text) {
                std::string error;  // the check has said it already
                options.startTime = ParseIsoTime(text, error);
            },
            "the wall time the run starts at, e.g. 2026-01-01T00:00:00Z, for a run that must come "
            "out the same (default: now)")
        ->type_name("ISO-8601")
        ->check(CLI::Validator(
            [](std::string& text) {
                std::string error;
                return ParseIsoTime(text, error) ? std::string() : error;
            },
            ""));
}

CLI::Validator NumberBetween(double min, double max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            char* end = nullptr;
            errno = 0;
            double value = std::strtod(text.c_str(), &end);
            // strtod sets errno on a range error but does not clear it, hence the reset above.
            // *end finds leftovers, as the "x" of "0.5x", but not an empty text, which needs its
            // own test. isfinite refuses "inf" and "nan", which strtod accepts; a nan would pass
            // the range test below, where both comparisons are false.
            if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value)) {
                return "expected a number, got \"" + text + "\"";
            }
            if (value < min || value > max) {
                return "expected a number from " + NumberText(min) + " to " + NumberText(max) +
                       ", got " + text;
            }
            return {};
        },
        "");
}

CLI::Validator IntegerBetween(long long min, long long max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            char* end = nullptr;
            errno = 0;
            // In base 10 the reading stops at the "x" of "0x10" and at the point of "1.5", so both
            // are refused as leftovers; a number too large for long long sets errno.
            long long value = std::strtoll(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || errno != 0) {
                return "expected a whole number, got \"" + text + "\"";
            }
            if (value < min || value > max) {
                return "expected a whole number from " + std::to_string(min) + " to " +
                       std::to_string(max) + ", got " + text;
            }
            return {};
        },
        "");
}

// The validator keeps its own copy of the names, since it is used after this call has returned.
// The match is exact: "Info" is not "info".
CLI::Validator OneOf(std::vector<std::string> names) {
    return CLI::Validator(
        [names](std::string& text) -> std::string {
            for (const auto& name : names) {
                if (name == text) return {};
            }
            return "expected " + Listed(names) + ", got \"" + text + "\"" + DidYouMean(text, names);
        },
        "");
}

void StoreCredentialsFromEnvironment(std::string& user, std::string& password) {
    // The user from the environment fills an empty field only, so one given as an option wins. The
    // password has no such test: the variable, when set, replaces what is there.
    if (const char* named = std::getenv("TETHER_STORE_USER"); named && user.empty()) user = named;
    if (const char* secret = std::getenv("TETHER_STORE_PASSWORD")) password = secret;
}

bool CheckWritable(const std::string& path, std::string& error) {
    if (IsStandardOutput(path)) return true;
    if (std::filesystem::is_directory(path)) {
        error = path + ": is a folder, not a file";
        return false;
    }
    // Asked before the open, because afterwards the file exists in either case; only a file that
    // the trial itself made is removed again.
    bool existed = std::filesystem::exists(path);
    // Opened without O_TRUNC, so that a file already there keeps its content through the trial.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + ": cannot write (" + std::strerror(errno) + ")";
        return false;
    }
    ::close(fd);
    if (!existed) ::unlink(path.c_str());
    return true;
}

bool CheckOutputs(const std::vector<std::pair<std::string, std::string>>& outputs,
                  bool& toStandardOutput, std::string& error) {
    std::string first;
    // The clash over standard output is looked for first, so it is reported before the file system
    // is touched. Two options both given "-" fail here, and toStandardOutput then keeps its old
    // value.
    for (const auto& [option, path] : outputs) {
        if (!IsStandardOutput(path)) continue;
        if (!first.empty()) {
            error = first + " and " + option + " cannot both write to standard output (-)";
            return false;
        }
        first = option;
    }
    toStandardOutput = !first.empty();
    for (const auto& [option, path] : outputs) {
        // An empty path stands for an output that is not wanted.
        if (path.empty()) continue;
        if (std::string why; !CheckWritable(path, why)) {
            error = option + ": " + why;
            return false;
        }
    }
    return true;
}

}  // namespace tether

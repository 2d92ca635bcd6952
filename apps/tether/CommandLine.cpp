#include "CommandLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Host.h"

namespace tether {

namespace {

std::string NumberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The name of the command being parsed, for messages: "tether run".
std::string CommandName(const CLI::App& app) {
    std::string name = app.get_name();
    for (const CLI::App* sub = &app; !sub->get_subcommands().empty();) {
        sub = sub->get_subcommands().front();
        name += " " + sub->get_name();
    }
    return name;
}

const CLI::App* FindCommand(const CLI::App& app, const std::string& name) {
    auto found = app.get_subcommands([&](const CLI::App* sub) { return sub->check_name(name); });
    return found.empty() ? nullptr : found.front();
}

// CLI11 takes the word after an option as its value even when that word is another option, so
// "--seconds --data X" would read "--data" as the number of seconds. A value that looks like an
// option is reported as a missing value instead.
std::string MissingValue(const CLI::App& app, const std::vector<std::string>& args) {
    const CLI::App* command = &app;
    std::size_t first = 0;
    if (!args.empty()) {
        if (const CLI::App* sub = FindCommand(app, args[0]); sub != nullptr) {
            command = sub;
            first = 1;
        }
    }
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) != 0 || arg.find('=') != std::string::npos) continue;
        const CLI::Option* option = command->get_option_no_throw(arg);
        if (option == nullptr || option->get_expected_min() == 0) continue;
        if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
            return arg + " needs a value" +
                   (i + 1 < args.size() ? " (found the option " + args[i + 1] + " instead)" : "");
        }
        ++i;
    }
    return {};
}

}  // namespace

void SetUpCommandLine(CLI::App& app) {
    app.option_defaults()->always_capture_default();
    app.get_formatter()->column_width(30);
}

std::optional<int> ParseCommandLine(CLI::App& app, const std::vector<std::string>& args) {
    if (args.empty() && app.get_require_subcommand_min() > 0) {
        std::fputs(app.help().c_str(), stderr);
        return 2;
    }
    std::string missing = MissingValue(app, args);
    try {
        if (!missing.empty()) {
            // Parse up to the offending option so that the message names the right command.
            std::vector<std::string> head;
            if (!args.empty() && FindCommand(app, args[0])) head.push_back(args[0]);
            std::vector<std::string> reversed(head.rbegin(), head.rend());
            app.parse(reversed);
            throw CLI::ArgumentMismatch(missing);
        }
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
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
            message.replace(at, 10, " cannot be used with ");
        }
        std::fprintf(stderr, "%s: %s\n'%s --help' lists the options\n", name.c_str(),
                     message.c_str(), name.c_str());
        return 2;
    }
    return std::nullopt;
}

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
    command.add_option("--seed", options.seed, "seed of the autopilot's release angles")
        ->type_name("N")
        ->check(IntegerBetween(0, 1LL << 62));
}

CLI::Validator NumberBetween(double min, double max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            char* end = nullptr;
            errno = 0;
            double value = std::strtod(text.c_str(), &end);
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

CLI::Validator OneOf(std::vector<std::string> names) {
    return CLI::Validator(
        [names](std::string& text) -> std::string {
            for (const auto& name : names) {
                if (name == text) return {};
            }
            std::string expected;
            for (std::size_t i = 0; i < names.size(); ++i) {
                expected += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
            }
            return "expected " + expected + ", got \"" + text + "\"";
        },
        "");
}

bool CheckWritable(const std::string& path, std::string& error) {
    if (IsStandardOutput(path)) return true;
    if (std::filesystem::is_directory(path)) {
        error = path + ": is a folder, not a file";
        return false;
    }
    bool existed = std::filesystem::exists(path);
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
        if (path.empty()) continue;
        if (std::string why; !CheckWritable(path, why)) {
            error = option + ": " + why;
            return false;
        }
    }
    return true;
}

}  // namespace tether

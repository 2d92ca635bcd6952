// tether: run the game headless, play it in a window, or serve the development collector.

#include <cstdio>
#include <string>
#include <vector>

#include "CollectCommand.h"
#include "PlayCommand.h"
#include "RunCommand.h"

namespace {
const char* const USAGE =
    "usage: tether <command> [options]\n"
    "  run      play the scene headless and print a summary (tether run --help)\n"
    "  play     play the scene in a window (tether play --help)\n"
    "  collect  serve the development analytics collector (tether collect --help)\n";
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "run") return tether::RunCommand(args);
    if (command == "play") return tether::PlayCommand(args);
    if (command == "collect") return tether::CollectCommand(args);
    if (command == "--help" || command == "help") {
        std::fputs(USAGE, stdout);
        return 0;
    }
    std::fprintf(stderr, "tether: unknown command \"%s\"\n%s", command.c_str(), USAGE);
    return 2;
}

// Replays every seed of the fuzz corpus and a few thousand fixed mutations of it through the
// fuzz targets, so that the parsers of outside data meet broken input in every test run.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "FuzzTargets.h"

namespace tether::fuzz {
namespace {

std::vector<std::string> Seeds(const std::string& folder) {
    std::vector<std::string> seeds;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(TETHER_FUZZ_CORPUS) + "/" + folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        seeds.push_back(buffer.str());
    }
    return seeds;
}

// Byte flips, cuts, and splices of tokens that parsers trip on.
std::string Mutate(std::string text, std::mt19937& random) {
    static const char* const TOKENS[] = {"\"",
                                         "[",
                                         "]",
                                         "{",
                                         "}",
                                         ",",
                                         ":",
                                         "null",
                                         "-1e309",
                                         "1e39",
                                         "\\u0000",
                                         "\xff",
                                         "\n",
                                         "#",
                                         "0.5",
                                         "mouse9",
                                         "\"children\": [",
                                         "\"type\": \"Rigidbody\""};
    int edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits && !text.empty(); ++i) {
        std::size_t at = random() % text.size();
        switch (random() % 4) {
            case 0:
                text[at] = static_cast<char>(random() % 256);
                break;
            case 1:
                text.erase(at, 1 + random() % 8);
                break;
            case 2:
                text.insert(at, TOKENS[random() % std::size(TOKENS)]);
                break;
            case 3:
                text.resize(at);
                break;
        }
    }
    return text;
}

void Exercise(int (*target)(const std::uint8_t*, std::size_t), const std::string& folder,
              int mutations = 1500) {
    auto seeds = Seeds(folder);
    ASSERT_FALSE(seeds.empty());
    std::mt19937 random(20261223);
    for (const auto& seed : seeds) {
        target(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
        for (int i = 0; i < mutations; ++i) {
            std::string mutated = Mutate(seed, random);
            target(reinterpret_cast<const std::uint8_t*>(mutated.data()), mutated.size());
        }
    }
}

// Each scene and graph case builds a physics world, which is slow under the sanitizers.
TEST(FuzzSmoke, SceneLoaderSurvivesBrokenScenes) {
    Exercise(SceneLoaderOneInput, "scene", 600);
}
TEST(FuzzSmoke, InputScriptSurvivesBrokenScripts) {
    Exercise(InputScriptOneInput, "input");
}
TEST(FuzzSmoke, EventTextStaysOneLineOfValidJson) {
    Exercise(EventTextOneInput, "event");
}
TEST(FuzzSmoke, StateMachineGraphLoaderSurvivesBrokenGraphs) {
    Exercise(StateMachineGraphOneInput, "fsm", 600);
}
// Each case is a request over loopback, so fewer of them.
TEST(FuzzSmoke, CollectorAnswersEveryBrokenBody) {
    Exercise(CollectorBodyOneInput, "collector", 400);
}

}  // namespace
}  // namespace tether::fuzz

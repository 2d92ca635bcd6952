#pragma once
// Entry points of the fuzz targets, shared by the libFuzzer programs and the smoke test that
// replays and mutates the seed inputs under the sanitizers in every test run.

#include <cstddef>
#include <cstdint>

namespace tether::fuzz {

int SceneLoaderOneInput(const std::uint8_t* data, std::size_t size);
int InputScriptOneInput(const std::uint8_t* data, std::size_t size);
int EventTextOneInput(const std::uint8_t* data, std::size_t size);
int StateMachineGraphOneInput(const std::uint8_t* data, std::size_t size);
int CollectorBodyOneInput(const std::uint8_t* data, std::size_t size);

}  // namespace tether::fuzz

// Any bytes as an input script: parsed or refused with a message, and replayable.

#include <string>

#include "FuzzTargets.h"
#include "InputScript.h"
#include "engine/Clocks.h"
#include "platform/World.h"

namespace tether::fuzz {

int InputScriptOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto script = InputScript::Parse(std::string(reinterpret_cast<const char*>(data), size),
                                     "fuzz.txt", error);
    if (!script) {
        if (error.empty()) __builtin_trap();  // a refusal always says why
        return 0;
    }
    ManualClock clock;
    Log log;
    World world(clock, log);
    for (int frame = 0; frame < 8; ++frame) script->Sample(frame * 0.5, world);
    return 0;
}

}  // namespace tether::fuzz

#ifdef TETHER_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tether::fuzz::InputScriptOneInput(data, size);
}
#endif

// Any bytes as a state machine's graph: loaded, or refused with a message naming the place.

#include <string>

#include "FuzzTargets.h"
#include "actions/Registration.h"
#include "engine/Clocks.h"
#include "engine/fsm/FsmGraphLoader.h"
#include "engine/fsm/FsmRegistration.h"
#include "platform/World.h"

namespace tether::fuzz {

int StateMachineGraphOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first input and then shared, so later inputs pay only for loading their graph.
    static const FsmActionRegistry registry = [] {
        FsmActionRegistry r;
        RegisterStockActions(r);
        RegisterTextActions(r);
        return r;
    }();
    ManualClock clock;
    Log log;
    World world(clock, log);
    // World and graph are new for each input, so nothing carries over from one to the next; the
    // object gives graphs something to refer to by name.
    world.CreateGameObject("Player");
    FsmGraph graph;
    // The outcome is not examined: a loaded graph and a refused one both pass.
    LoadFsmGraph(std::string(reinterpret_cast<const char*>(data), size), registry, world, graph);
    return 0;
}

}  // namespace tether::fuzz

#ifdef TETHER_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tether::fuzz::StateMachineGraphOneInput(data, size);
}
#endif

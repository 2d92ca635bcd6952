#include "Registration.h"

#include "engine/SceneLoader.h"

namespace tether {

void RegisterEverything(ComponentRegistry& registry) {
    RegisterEngineComponents(registry);
}

}  // namespace tether

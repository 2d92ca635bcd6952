/*
 * Registers Analytics by name and declares the social SDK that its Awake fetches.
 */
#include "startup/Registration.h"

#include "startup/Analytics.h"

namespace tether {

void RegisterStartupComponents(ComponentRegistry& registry) {
    registry.Register<Analytics>("Analytics").Needs<ISocialSdk>();
}

}  // namespace tether

#include "Registration.h"

#include "analytics/front/Registration.h"
#include "engine/SceneLoader.h"
#include "engine/ui/UiRegistration.h"
#include "startup/Registration.h"
#include "ui/Registration.h"

namespace tether {

void RegisterEverything(ComponentRegistry& registry) {
    RegisterEngineComponents(registry);
    RegisterUiEngineComponents(registry);
    RegisterUiComponents(registry);
    RegisterStartupComponents(registry);
    RegisterAnalyticsFrontComponents(registry);
}

}  // namespace tether

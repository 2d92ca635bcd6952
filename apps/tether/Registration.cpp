#include "Registration.h"

#include "actions/Registration.h"
#include "analytics/front/Registration.h"
#include "engine/SceneLoader.h"
#include "engine/fsm/FsmRegistration.h"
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
    RegisterStateMachineComponents(registry);
}

void RegisterActions(FsmActionRegistry& registry) {
    RegisterStockActions(registry);
    RegisterTextActions(registry);
}

}  // namespace tether

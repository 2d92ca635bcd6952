#include "Registration.h"

#include "actions/Registration.h"
#include "analytics/front/Registration.h"
#include "engine/SceneLoader.h"
#include "engine/fsm/FsmRegistration.h"
#include "engine/ui/UiRegistration.h"
#include "platform/World.h"
#include "startup/Registration.h"
#include "swing/Registration.h"
#include "ui/Registration.h"

namespace tether {

namespace {

// "SceneManager.LoadScene" ([scene name]): loads the named scene at the end of the frame, or
// the open one again when no name is given (a restart of the level).
void LoadSceneOperation(World& world, const OperationArgs& args) {
    std::string name = world.ActiveSceneName();
    if (!args.empty()) {
        if (const auto* text = std::get_if<std::string>(&args[0])) name = *text;
    }
    world.LoadScene(name);
}

}  // namespace

void RegisterEverything(ComponentRegistry& registry, const FsmActionRegistry& actions,
                        TextServices& text) {
    RegisterEngineComponents(registry);
    RegisterUiEngineComponents(registry);
    RegisterUiComponents(registry);
    RegisterStartupComponents(registry);
    RegisterAnalyticsFrontComponents(registry);
    RegisterStateMachineComponents(registry, actions, text);
    RegisterSwingComponents(registry);
    registry.RegisterOperation("SceneManager.LoadScene", LoadSceneOperation);
}

void RegisterActions(FsmActionRegistry& registry) {
    RegisterStockActions(registry);
    RegisterTextActions(registry);
}

}  // namespace tether

/*
 * Lets a test write only the graph of a machine and then drive it frame by frame. Load wraps the
 * graph in a scene and watches the machine's events, Frame moves the world on, and the probe
 * actions named in the graph leave a trace of their hooks. Tests compare that trace, the event
 * counts and the log with what they expect.
 */
#pragma once
// A world with the state-machine runtime, the stock and text actions, ICU text services and a
// capturing log; machines come from scene text.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "actions/Registration.h"
#include "engine/Clocks.h"
#include "engine/SceneLoader.h"
#include "engine/fsm/FsmRegistration.h"
#include "engine/fsm/StateMachine.h"
#include "engine/text/IcuTextServices.h"
#include "platform/World.h"

namespace tether {

// Records its hooks; optionally sends an event on entry, stays unfinished, or throws.
class ProbeAction : public FsmAction {
  public:
    struct Call {
        std::string hook;
        std::string state;
        bool flag;
        NullableText text;
    };
    // One list shared by all probes, because the actions are made from the graph and a test has no
    // handle to them. Its order is the order in which hooks ran, across actions and states.
    static std::vector<Call>& Calls() {
        static std::vector<Call> calls;
        return calls;
    }

    FsmBool flag;
    FsmString text;
    FsmEvent sendOnEnter;
    bool stay = false;
    bool throwOnEnter = false;
    std::string label;

    // The call is recorded before anything else, so even a throwing probe leaves its "enter". A
    // throw skips both the event and Finish, while a sent event does not keep Finish from being
    // called.
    void OnEnter() override {
        Record("enter");
        if (throwOnEnter) throw std::runtime_error("probe failed on purpose");
        SendEvent(sendOnEnter);
        if (!stay) Finish();
    }
    void OnUpdate() override { Record("update"); }

  private:
    void Record(const char* hook) {
        // Absent handles are recorded as false and as a null text, so Value() is not asked of a
        // handle that holds nothing.
        Calls().push_back({hook, label, !flag.IsAbsent() && flag.Value(),
                           text.IsAbsent() ? NullableText() : text.Value()});
    }
};

struct FsmFixture : ::testing::Test {
    static constexpr double FRAME = 1.0 / 60.0;

    ManualClock clock;
    Log log;
    std::shared_ptr<CapturingLogSink> sink = std::make_shared<CapturingLogSink>();
    World world{clock, log};
    ComponentRegistry registry;
    FsmActionRegistry actions;
    IcuTextServices text{"en_US"};
    SceneLoader loader{registry};
    std::vector<std::string> events;

    FsmFixture() {
        log.AddSink(sink);
        RegisterEngineComponents(registry);
        RegisterStateMachineComponents(registry, actions, text);
        RegisterStockActions(actions);
        RegisterTextActions(actions);
        actions.Register<ProbeAction>("Probe")
            .Field("flag", &ProbeAction::flag)
            .Field("text", &ProbeAction::text)
            .Field("sendOnEnter", &ProbeAction::sendOnEnter)
            .Field("stay", &ProbeAction::stay)
            .Field("throwOnEnter", &ProbeAction::throwOnEnter)
            .Field("label", &ProbeAction::label);
        world.SetRegistry(&registry);
        // The list is static and outlives a fixture, so calls from an earlier test must be dropped
        // here.
        ProbeAction::Calls().clear();
    }

    // Loads a scene whose object "Flow" holds one machine with this graph (before the first
    // frame: the machine starts in the next Frame()).
    StateMachine* Load(const std::string& graph, const std::string& extraObjects = "") {
        // `extraObjects` is one or more JSON objects without a trailing comma; they are placed
        // ahead of "Flow".
        std::string scene =
            R"({"objects": [)" + extraObjects + (extraObjects.empty() ? "" : ",") +
            R"({"name": "Flow", "components": [{"type": "StateMachine", "name": "Test", "graph": )" +
            graph + "}]}]}";
        SceneLoadResult result = loader.LoadText(world, scene, "scenes/test.json",
                                                 std::filesystem::temp_directory_path());
        EXPECT_TRUE(result.Ok()) << result.error;
        GameObject* flow = world.Find("Flow");
        if (!flow) return nullptr;
        StateMachine* machine = flow->GetComponent<StateMachine>();
        if (machine)
            machine->eventObserver = [this](const std::string& event) { events.push_back(event); };
        // A graph that was rejected still gives a machine here, so callers check IsLoaded(); null
        // means that the object or its component is not there.
        return machine;
    }

    void Frame(double seconds = FRAME) { world.Frame(seconds); }

    int Count(const std::string& event) const {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }
};

}  // namespace tether

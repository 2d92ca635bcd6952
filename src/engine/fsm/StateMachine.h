#pragma once
// A state machine placed on a scene object. Its graph comes from the scene file ("graph"); it
// enters its start state at Start and runs the active state's actions from Update:
// - entering a state resets its actions' visit and calls each action's OnEnter in order;
// - each frame after the entry frame, every action that has not finished gets OnUpdate;
// - an event sent during a hook is handled when the hook returns: the active state's
//   transition for it (else a global one) changes the state at once, and the actions of the
//   state left get no further calls; events with no transition are dropped;
// - when every action of the active state has finished, the machine sends itself "FINISHED".
// Events from outside (other machines, operations) are handled at once unless the machine is
// running a hook. Errors of actions are kept per machine and written to the log. Main thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/fsm/FsmGraph.h"
#include "engine/fsm/FsmGraphLoader.h"
#include "platform/Fsm.h"
#include "platform/Scene.h"

namespace tether {

struct FsmErrorRecord {
    std::string state;
    std::string action;    // type name
    int actionIndex = -1;  // in its state; -1 for the machine's own errors
    std::string message;
};

class StateMachine : public Behaviour, public IFsm {
  public:
    // The action types its graph may name and the text services its actions use; both outlive
    // the machine. graphTexts, when given, keeps the graphs parsed for the next machine with
    // the same graph (a level reload).
    StateMachine(const FsmActionRegistry& actions, TextServices& text,
                 std::shared_ptr<FsmGraphTexts> graphTexts = nullptr)
        : _actions(actions), _text(text), _graphTexts(std::move(graphTexts)) {}

    // Scene fields.
    std::string machineName;  // empty: the object's name
    RawJson graph;

    // One event may lead through at most this many states at once; a loop of transitions that
    // never waits is held there until the next frame.
    static constexpr int MAX_STATE_CHANGES_AT_ONCE = 100;
    // Error records kept per machine; later ones are counted and logged only.
    static constexpr std::size_t MAX_ERROR_RECORDS = 256;

    void Awake() override;
    void Start() override;
    void Update() override;

    // IFsm.
    const std::string& Name() const override { return _name; }
    GameObject& Owner() const override { return GetGameObject(); }
    World& GetWorld() const override { return Component::GetWorld(); }
    Log& GetLog() const override;
    TextServices& Text() const override { return _text; }
    void SendEvent(const std::string& eventName) override;
    void ReportError(const FsmAction& action, std::string_view text) override;

    // Loads the graph now (Awake does it from the field); false when it does not load.
    bool LoadGraph(const std::string& graphJson);
    bool IsLoaded() const { return _loaded; }
    bool IsRunning() const { return _running; }
    // Empty before the machine starts.
    std::string ActiveStateName() const;
    const FsmGraph& Graph() const { return _graph; }
    const std::vector<FsmErrorRecord>& Errors() const { return _errors; }
    std::int64_t ErrorCount() const { return _errorCount; }
    std::int64_t StateChanges() const { return _stateChanges; }
    std::string TraceState() const override { return ActiveStateName(); }

    // Called with every event sent to the machine, before it is handled (traces, tests).
    std::function<void(const std::string& eventName)> eventObserver;

    // Variables by name; null when the graph has no such variable.
    FsmValue<NullableText>* StringVariable(const std::string& name) const;
    FsmValue<bool>* BoolVariable(const std::string& name) const;

  private:
    using Hook = void (FsmAction::*)();

    void ProcessPending();
    int TakeTransition();
    int TransitionFor(const std::string& eventName) const;
    void ChangeState(int target);
    int EnterOnce(int state);
    int CheckFinished();
    void RunHook(FsmAction& action, Hook hook);
    void RecordError(FsmErrorRecord record);

    const FsmActionRegistry& _actions;
    TextServices& _text;
    std::shared_ptr<FsmGraphTexts> _graphTexts;
    std::string _name;
    FsmGraph _graph;
    bool _loaded = false;
    bool _running = false;
    int _active = -1;
    std::deque<std::string> _pending;
    int _busy = 0;  // hooks running (events wait until they return)
    std::int64_t _entryFrame = -1;
    bool _finishedSent = false;
    int _heldTarget = -1;  // state to enter next frame after the change limit
    std::int64_t _heldFrame = -1;
    bool _loopReported = false;
    std::int64_t _stateChanges = 0;
    std::vector<FsmErrorRecord> _errors;
    std::int64_t _errorCount = 0;
};

}  // namespace tether

/*
 * Runs a graph by passing queued event names through transition tables. Hooks run through RunHook;
 * after each one TakeTransition drains the queue until an event yields a target state, and
 * ChangeState enters targets in a loop until none follows. A target of -1 means no change
 * throughout. Events sent while a hook runs only join the queue, so a state is never left in the
 * middle of a hook. LoadGraph must succeed before Start, or the machine stays idle and drops
 * events.
 */
#include "engine/fsm/StateMachine.h"

#include <algorithm>
#include <exception>

#include "engine/fsm/FsmGraphLoader.h"
#include "platform/Log.h"
#include "platform/World.h"

namespace tether {

Log& StateMachine::GetLog() const {
    return GetWorld().GetLog();
}

void StateMachine::Awake() {
    // A graph already loaded through LoadGraph is kept.
    if (!_loaded) LoadGraph(graph.text);
}

bool StateMachine::LoadGraph(const std::string& graphJson) {
    _name = machineName.empty() ? GetGameObject().Name() : machineName;
    _loaded = false;
    // The temporary shared pointer from Parse lives until this whole statement ends, so the JSON
    // outlasts the load even if the cache lets go of it.
    std::string error = _graphTexts ? LoadFsmGraph(_graphTexts->Parse(graphJson).get(), _actions,
                                                   GetWorld(), _graph)
                                    : LoadFsmGraph(graphJson, _actions, GetWorld(), _graph);
    if (!error.empty()) {
        GetLog().Error("StateMachine \"" + _name + "\" on \"" + GetGameObject().Path() +
                       "\": " + error);
        return false;
    }
    // Actions reach the machine through this link, so it is made before any hook can run.
    for (FsmState& state : _graph.states) {
        for (auto& action : state.actions) action->AttachTo(*this);
    }
    _loaded = true;
    return true;
}

void StateMachine::Start() {
    if (!_loaded || _running) return;
    _running = true;
    ChangeState(_graph.startState);
    // Events sent after loading but before Start have waited in the queue; those not already taken
    // while entering the start state are handled here.
    ProcessPending();
}

void StateMachine::Update() {
    if (!_running) return;
    // A held state is entered only once the frame count has moved on. The target is cleared first
    // because ChangeState may hold a new one, and ProcessPending does nothing while one is held.
    if (_heldTarget >= 0 && _heldFrame != GetWorld().GetTime().frameCount) {
        int target = std::exchange(_heldTarget, -1);
        ChangeState(target);
    }
    ProcessPending();
    if (_heldTarget >= 0 || _active < 0) return;
    // A state entered this frame has had its enter hooks; its per-frame hooks start next frame.
    if (_entryFrame == GetWorld().GetTime().frameCount) return;
    FsmState& state = _graph.states[static_cast<std::size_t>(_active)];
    for (auto& action : state.actions) {
        if (action->IsFinished()) continue;
        RunHook(*action, &FsmAction::OnUpdate);
        if (int next = TakeTransition(); next >= 0) {
            ChangeState(next);
            // The remaining actions belong to the state just left, so the loop must not go on to
            // them.
            return;
        }
    }
    ChangeState(CheckFinished());
}

void StateMachine::SendEvent(const std::string& eventName) {
    if (!_loaded) return;  // a machine whose graph did not load never runs
    if (eventObserver) eventObserver(eventName);
    _pending.push_back(eventName);
    // During a hook the event stays queued for the TakeTransition that follows the hook; before
    // Start it waits as well.
    if (_busy == 0 && _running) ProcessPending();
}

void StateMachine::ProcessPending() {
    if (_heldTarget >= 0) return;
    ChangeState(TakeTransition());
}

int StateMachine::TakeTransition() {
    // Events without a transition are dropped on the way. With A, B, C queued and a transition
    // only for B, A is discarded, B's target is returned and C stays for the next state to judge.
    while (!_pending.empty()) {
        std::string eventName = std::move(_pending.front());
        _pending.pop_front();
        if (int target = TransitionFor(eventName); target >= 0) return target;
    }
    return -1;
}

int StateMachine::TransitionFor(const std::string& eventName) const {
    if (_active >= 0) {
        const auto& own = _graph.states[static_cast<std::size_t>(_active)].transitions;
        if (auto it = own.find(eventName); it != own.end()) return it->second;
    }
    auto it = _graph.globalTransitions.find(eventName);
    return it == _graph.globalTransitions.end() ? -1 : it->second;
}

// Loops rather than recursing, since entering a state may itself yield the next target. Passes 0
// to 99 enter 100 states; a 101st target is held, and events queue up until it is entered. The
// error is recorded only the first time this happens to a machine.
void StateMachine::ChangeState(int target) {
    for (int changes = 0; target >= 0; ++changes) {
        if (changes == MAX_STATE_CHANGES_AT_ONCE) {
            _heldTarget = target;
            _heldFrame = GetWorld().GetTime().frameCount;
            if (!std::exchange(_loopReported, true)) {
                RecordError(
                    {ActiveStateName(),
                     {},
                     -1,
                     "more than " + std::to_string(MAX_STATE_CHANGES_AT_ONCE) +
                         " state changes without a frame between; held until the next frame"});
            }
            return;
        }
        target = EnterOnce(target);
    }
}

int StateMachine::EnterOnce(int stateIndex) {
    _active = stateIndex;
    _entryFrame = GetWorld().GetTime().frameCount;
    _finishedSent = false;
    ++_stateChanges;
    FsmState& state = _graph.states[static_cast<std::size_t>(stateIndex)];
    // Every action is reset before the first OnEnter.
    for (auto& action : state.actions) action->BeginVisit();
    for (auto& action : state.actions) {
        RunHook(*action, &FsmAction::OnEnter);
        if (int next = TakeTransition(); next >= 0) return next;
    }
    return CheckFinished();
}

int StateMachine::CheckFinished() {
    if (_active < 0 || _finishedSent) return -1;
    const FsmState& state = _graph.states[static_cast<std::size_t>(_active)];
    // True for a state without actions as well, so such a state finishes as soon as it is entered.
    bool allFinished = std::all_of(state.actions.begin(), state.actions.end(),
                                   [](const auto& action) { return action->IsFinished(); });
    if (!allFinished) return -1;
    // Without this flag, a finished state with no FINISHED transition would send the event again
    // every frame.
    _finishedSent = true;
    if (eventObserver) eventObserver("FINISHED");
    // Queued directly because SendEvent would process it at once, outside a hook, and start a
    // ChangeState inside the current one.
    _pending.push_back("FINISHED");
    return TakeTransition();
}

void StateMachine::RunHook(FsmAction& action, Hook hook) {
    // An action that throws is reported and finished; nothing crosses the frame loop.
    ++_busy;
    try {
        (action.*hook)();
    } catch (const std::exception& failure) {
        ReportError(action, failure.what());
        // Marking the action finished keeps it from running again each frame and from blocking the
        // state's FINISHED.
        action.MarkFinished();
    } catch (...) {
        ReportError(action, "unknown exception");
        action.MarkFinished();
    }
    --_busy;
}

// Finds the action by address to learn its state, type name and index; actionTypes runs parallel
// to actions. If it is not in the graph, the active state's name and index -1 remain.
void StateMachine::ReportError(const FsmAction& action, std::string_view text) {
    FsmErrorRecord record{ActiveStateName(), {}, -1, std::string(text)};
    for (const FsmState& state : _graph.states) {
        for (std::size_t i = 0; i < state.actions.size(); ++i) {
            if (state.actions[i].get() == &action) {
                record.state = state.name;
                record.action = state.actionTypes[i];
                record.actionIndex = static_cast<int>(i);
            }
        }
    }
    RecordError(std::move(record));
}

void StateMachine::RecordError(FsmErrorRecord record) {
    ++_errorCount;
    std::string line = "StateMachine \"" + _name + "\" on \"" + GetGameObject().Path() +
                       "\": state \"" + record.state + "\": ";
    if (record.actionIndex >= 0)
        line += "actions[" + std::to_string(record.actionIndex) + "] " + record.action + ": ";
    line += record.message;
    GetLog().Error(line);
    // Comes last because the record is moved from here.
    if (_errors.size() < MAX_ERROR_RECORDS) _errors.push_back(std::move(record));
}

std::string StateMachine::ActiveStateName() const {
    return _active >= 0 ? _graph.states[static_cast<std::size_t>(_active)].name : std::string();
}

FsmValue<NullableText>* StateMachine::StringVariable(const std::string& name) const {
    auto it = _graph.strings.find(name);
    return it == _graph.strings.end() ? nullptr : it->second.get();
}

FsmValue<bool>* StateMachine::BoolVariable(const std::string& name) const {
    auto it = _graph.bools.find(name);
    return it == _graph.bools.end() ? nullptr : it->second.get();
}

}  // namespace tether

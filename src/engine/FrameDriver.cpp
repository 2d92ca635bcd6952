/*
 * Keeps behaviours sorted by creation and takes them through their lifecycle. A behaviour comes in
 * through OnComponentAdded, is awoken and enabled at once or when the outermost scene load ends,
 * gets Start from a later RunStarts, and is then stepped by RunStep. Flags on the behaviour record
 * which calls it has had, so that the several paths into AwakeAndEnable do not repeat them.
 * Additions and removals change the main list and mark the step lists dirty; those are rebuilt
 * before the next pass.
 */
#include "engine/FrameDriver.h"

#include <algorithm>

#include "engine/WorldParts.h"
#include "engine/physics/PhysicsAccess.h"

namespace tether {

namespace {
// A frame longer than this is simulated as this long, so a stall cannot owe hundreds of steps.
constexpr double MAX_FRAME_SECONDS = 1.0 / 3.0;
// Absorbs rounding so that a frame of exactly n steps runs n steps.
constexpr double STEP_EPSILON = 1e-9;
}  // namespace

void FrameDriver::EndSceneLoad() {
    // Loads may nest: after two BeginSceneLoad calls the first end leaves the depth at 1 and wakes
    // nothing.
    if (--_loadDepth > 0) return;
    std::vector<Behaviour*> waiting;
    // Taken off the member first, so that an Awake that begins another load adds to a fresh list
    // and not to the one being walked.
    waiting.swap(_awaitingAwake);
    for (Behaviour* behaviour : waiting) {
        // Those skipped here are awoken by OnObjectActiveChanged once their object becomes active.
        if (behaviour->GetGameObject().ActiveInHierarchy()) AwakeAndEnable(*behaviour);
    }
}

void FrameDriver::OnComponentAdded(Component& component) {
    auto* behaviour = AsBehaviour(component);
    if (!behaviour) return;
    Listed listed = ListedOf(*behaviour);
    // The object's serial decides first, then the behaviour's: (3, 9) comes before (5, 1).
    auto later = [](const Listed& a, const Listed& b) {
        return a.objectSerial != b.objectSerial ? a.objectSerial < b.objectSerial
                                                : a.serial < b.serial;
    };
    // Mostly the newest behaviour of the newest object.
    if (_behaviours.empty() || later(_behaviours.back(), listed)) {
        _behaviours.push_back(listed);
    } else {
        // Reached when a behaviour is added to an older object; the later entries move up to keep
        // the list sorted for the binary search in BehaviourGone.
        _behaviours.insert(std::upper_bound(_behaviours.begin(), _behaviours.end(), listed, later),
                           listed);
    }
    _stepListsDirty = true;
    if (_loadDepth > 0) {
        _awaitingAwake.push_back(behaviour);
    } else if (component.GetGameObject().ActiveInHierarchy()) {
        AwakeAndEnable(*behaviour);
    }
}

void FrameDriver::AwakeAndEnable(Behaviour& behaviour) {
    if (!behaviour._awoken) {
        // Set before the call: an Awake that enables its own behaviour comes back into this method
        // and must not be awoken again.
        behaviour._awoken = true;
        behaviour._awaitingStart = true;
        _pendingStarts.push_back(&behaviour);
        behaviour.Awake();
    }
    // Tested after Awake, which may have disabled the behaviour, switched off its object or
    // already brought about OnEnable.
    if (behaviour._enabled && !behaviour._enableNotified &&
        behaviour.GetGameObject().ActiveInHierarchy()) {
        behaviour._enableNotified = true;
        behaviour.OnEnable();
    }
}

void FrameDriver::OnObjectActiveChanged(GameObject& object, bool active) {
    for (const auto& component : object.Components()) {
        component->OnActiveChanged(active);
        auto* behaviour = AsBehaviour(*component);
        if (!behaviour) continue;
        if (active) {
            // During a load this is left to EndSceneLoad, which looks at the active state again.
            if (_loadDepth == 0) AwakeAndEnable(*behaviour);
        } else if (behaviour->_enableNotified) {
            // The flag pairs the calls: a behaviour that had no OnEnable gets no OnDisable, and a
            // second switch-off does nothing.
            behaviour->_enableNotified = false;
            behaviour->OnDisable();
        }
    }
}

void FrameDriver::OnBehaviourEnabledChanged(Behaviour& behaviour) {
    if (behaviour._enabled) {
        if (_loadDepth == 0 && behaviour.GetGameObject().ActiveInHierarchy())
            AwakeAndEnable(behaviour);
    } else if (behaviour._enableNotified) {
        behaviour._enableNotified = false;
        behaviour.OnDisable();
    }
}

FrameDriver::Listed FrameDriver::ListedOf(Behaviour& behaviour) {
    return {behaviour.GetGameObject()._serial, behaviour._serial, &behaviour};
}

void FrameDriver::BehaviourGone(Behaviour& behaviour) {
    Listed listed = ListedOf(behaviour);
    // The search compares the stored serials only, so entries whose behaviour has gone can stay in
    // place without being followed.
    auto at = std::lower_bound(
        _behaviours.begin(), _behaviours.end(), listed, [](const Listed& a, const Listed& b) {
            return a.objectSerial != b.objectSerial ? a.objectSerial < b.objectSerial
                                                    : a.serial < b.serial;
        });
    if (at == _behaviours.end() || at->behaviour != &behaviour) return;
    // The place is emptied, not erased, which saves moving the later entries for each removal;
    // CompactBehaviours drops them all in one go.
    at->behaviour = nullptr;
    ++_behavioursGone;
    _stepListsDirty = true;
}

void FrameDriver::CompactBehaviours() {
    if (_behavioursGone == 0) return;
    std::erase_if(_behaviours, [](const Listed& listed) { return !listed.behaviour; });
    _behavioursGone = 0;
}

std::vector<Behaviour*> FrameDriver::Behaviours() {
    CompactBehaviours();
    std::vector<Behaviour*> behaviours;
    behaviours.reserve(_behaviours.size());
    for (const Listed& listed : _behaviours) behaviours.push_back(listed.behaviour);
    return behaviours;
}

void FrameDriver::RunStep(StepList list, void (Behaviour::*step)()) {
    // Rebuilt only here, between passes, so the list never changes under a pass: behaviours
    // made during the pass join at the next one, and none goes before the frame's end.
    if (_stepListsDirty) {
        // Must come before the loops below, which follow every entry's pointer.
        CompactBehaviours();
        // In the order of the StepList values, as the same index picks the bit and the list. A
        // behaviour that overrides two steps is put on two lists.
        constexpr std::uint8_t STEP_BITS[STEP_LISTS] = {
            Behaviour::FIXED_UPDATE_STEP, Behaviour::UPDATE_STEP, Behaviour::LATE_UPDATE_STEP};
        for (int i = 0; i < STEP_LISTS; ++i) {
            _stepLists[i].clear();
            for (const Listed& listed : _behaviours) {
                if (listed.behaviour->_steps & STEP_BITS[i])
                    _stepLists[i].push_back(listed.behaviour);
            }
        }
        _stepListsDirty = false;
    }
    const std::vector<Behaviour*>& behaviours = _stepLists[list];
    std::uint8_t stepsBefore = 0;
    for (Behaviour* behaviour : behaviours) {
        // Asked at the moment of the call, since a behaviour earlier in the pass may have switched
        // this one off.
        if (!behaviour->_started || !behaviour->IsActiveAndEnabled()) continue;
        stepsBefore = behaviour->_steps;
        (behaviour->*step)();
        // The default step ran: this behaviour does not override it, and leaves the list.
        if (behaviour->_steps != stepsBefore) _stepListsDirty = true;
    }
}

void FrameDriver::Retire(Behaviour& behaviour) {
    // OnDisable comes before OnDestroy, and the flag is cleared first so that the callback cannot
    // cause a second OnDisable.
    if (behaviour._enableNotified) {
        behaviour._enableNotified = false;
        behaviour.OnDisable();
    }
    if (behaviour._awoken) behaviour.OnDestroy();
    if (!behaviour._awaitingStart) return;
    behaviour._awaitingStart = false;
    // RunStarts follows every pointer on this list, so a behaviour must be off it before it is
    // destroyed.
    _pendingStarts.erase(std::remove(_pendingStarts.begin(), _pendingStarts.end(), &behaviour),
                         _pendingStarts.end());
}

void FrameDriver::ForgetAwaiting(GameObject& object) {
    // EndSceneLoad would otherwise reach for behaviours whose object no longer exists.
    _awaitingAwake.erase(
        std::remove_if(_awaitingAwake.begin(), _awaitingAwake.end(),
                       [&](Behaviour* b) { return &b->GetGameObject() == &object; }),
        _awaitingAwake.end());
}

void FrameDriver::RunStarts() {
    if (_pendingStarts.empty()) return;
    // In the order of Behaviours(): object creation, then component order.
    auto creationOrder = [](const Behaviour* a, const Behaviour* b) {
        std::uint64_t objectA = a->GetGameObject()._serial;
        std::uint64_t objectB = b->GetGameObject()._serial;
        return objectA != objectB ? objectA < objectB : a->_serial < b->_serial;
    };
    std::vector<Behaviour*> pending;
    // Behaviours awoken by a Start go onto the emptied member list, not into this pass.
    pending.swap(_pendingStarts);
    // Behaviours mostly awake in creation order, so a linear check usually spares the sort.
    if (!std::is_sorted(pending.begin(), pending.end(), creationOrder))
        std::sort(pending.begin(), pending.end(), creationOrder);
    // Those ready when the pass begins start, in order, unless an earlier start-up turned them
    // off; the rest wait. Start-ups made by a start-up wait for the next frame.
    std::vector<bool> ready;
    ready.reserve(pending.size());
    // If the first Start enables a second behaviour that was off here, that one has false noted
    // and waits for the next frame. If it disables one that was ready, the second test below holds
    // that one back.
    for (Behaviour* behaviour : pending) ready.push_back(behaviour->IsActiveAndEnabled());
    std::vector<Behaviour*> waiting;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        Behaviour* behaviour = pending[i];
        if (behaviour->_started) {
            behaviour->_awaitingStart = false;
            continue;
        }
        if (!ready[i] || !behaviour->IsActiveAndEnabled()) {
            waiting.push_back(behaviour);
            continue;
        }
        behaviour->_awaitingStart = false;
        behaviour->_started = true;
        behaviour->Start();
    }
    // Put behind the newly awoken ones; the next pass sorts them all again.
    _pendingStarts.insert(_pendingStarts.end(), waiting.begin(), waiting.end());
}

void FrameDriver::Frame(double frameSeconds) {
    Time& time = _world.GetTime();
    _clock.AdvanceFrame(frameSeconds);
    // With a time scale of 1, a stall of 2 seconds moves game time by a third of a second, while
    // the unscaled times below take the full 2.
    double scaled = std::min(frameSeconds, MAX_FRAME_SECONDS) * time.timeScale;
    time.unscaledDeltaTime = static_cast<float>(frameSeconds);
    time.deltaTime = static_cast<float>(scaled);
    time.unscaledTime += frameSeconds;
    time.time += scaled;
    ++time.frameCount;

    // Sampled before tasks, start-ups and steps, so that they all see the same input for this
    // frame.
    if (_inputSource) _world.GetInput().BeginFrame(_inputSource->Sample(time.time, _world));

    _world.GetMainLoop().RunDue();
    RunStarts();

    // What does not fill a step carries over: with a fixed step of 0.02, a first frame of 0.05
    // runs two steps and leaves 0.01 for the next.
    _accumulator += scaled;
    int steps = 0;
    double fixedStep = time.fixedDeltaTime;
    // A step of zero would never use up the accumulator, and the loop would not end.
    if (fixedStep > 0.0) {
        float frameDelta = time.deltaTime;
        while (_accumulator + STEP_EPSILON >= fixedStep) {
            _accumulator -= fixedStep;
            time.inFixedStep = true;
            // FixedUpdate and the hooks read the fixed step as deltaTime; the frame's own value is
            // put back after the loop for Update and LateUpdate.
            time.deltaTime = time.fixedDeltaTime;
            for (auto& hook : _world.beforeFixedStepHooks) hook();
            RunStep(FIXED_UPDATE_LIST, &Behaviour::FixedUpdate);
            // After FixedUpdate, so that physics works with what the behaviours set in this same
            // step.
            PhysicsAccess::Step(_world.GetPhysics(), time.fixedDeltaTime);
            time.inFixedStep = false;
            ++time.physicsStepCount;
            ++steps;
        }
        time.deltaTime = frameDelta;
    }

    RunStep(UPDATE_LIST, &Behaviour::Update);
    RunStep(LATE_UPDATE_LIST, &Behaviour::LateUpdate);
    WorldParts::Scene(_world).EndOfFrame();

    _physicsStepsLastFrame = steps;
    for (auto& hook : _world.afterFrameHooks) hook();
}

void FrameDriver::SetApplicationPaused(bool paused) {
    _world.GetApplication().isPaused = paused;
    // A list of its own, so behaviours added by a callback do not disturb the loop; they are not
    // told of this change.
    std::vector<Behaviour*> behaviours = Behaviours();
    for (Behaviour* behaviour : behaviours) {
        if (behaviour->IsActiveAndEnabled()) behaviour->OnApplicationPause(paused);
    }
}

}  // namespace tether

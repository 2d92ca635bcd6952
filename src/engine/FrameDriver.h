#pragma once
// The frame loop and the behaviours' lifecycle: which behaviours exist in which order, their
// creation, enabling, start-up and last steps, and each frame's passes (input, main-loop tasks,
// fixed steps with physics, frame steps, late steps, the end-of-frame pass). One per world,
// owned by it and reached through WorldParts; main thread only.

#include <cstdint>
#include <vector>

#include "platform/World.h"

namespace tether {

class FrameDriver {
  public:
    FrameDriver(World& world, IClock& clock) : _world(world), _clock(clock) {}
    FrameDriver(const FrameDriver&) = delete;
    FrameDriver& operator=(const FrameDriver&) = delete;

    void Frame(double frameSeconds);
    void SetApplicationPaused(bool paused);
    void SetInputSource(IInputSource* source) { _inputSource = source; }
    // While loading, Awake and OnEnable wait until the whole scene exists.
    void BeginSceneLoad() { ++_loadDepth; }
    void EndSceneLoad();
    int PhysicsStepsLastFrame() const { return _physicsStepsLastFrame; }

    // Told by objects, components and the scene graph.
    void OnComponentAdded(Component& component);
    void OnObjectActiveChanged(GameObject& object, bool active);
    void OnBehaviourEnabledChanged(Behaviour& behaviour);
    // A behaviour's last calls before it goes (OnDisable if enabled, OnDestroy if awoken), and
    // off the list of pending start-ups.
    void Retire(Behaviour& behaviour);
    // The object goes: none of its behaviours waits for the end of a scene load any more.
    void ForgetAwaiting(GameObject& object);
    // A behaviour came or went: the lists are rebuilt before the next pass.
    void BehavioursChanged() { _behavioursDirty = true; }
    // The component as a behaviour, or null.
    static Behaviour* AsBehaviour(Component& component) {
        return component._isBehaviour ? static_cast<Behaviour*>(&component) : nullptr;
    }

  private:
    enum StepList { FIXED_UPDATE_LIST, UPDATE_LIST, LATE_UPDATE_LIST, STEP_LISTS };

    void AwakeAndEnable(Behaviour& behaviour);
    void RunStarts();
    // One step of every started, active and enabled behaviour on the list, in list order.
    // Behaviours made during the pass join at the next one.
    void RunStep(StepList list, void (Behaviour::*step)());
    // Every behaviour in object creation order, then component order; rebuilt when one comes
    // or goes, so that the frame's passes need no type tests.
    const std::vector<Behaviour*>& Behaviours();

    World& _world;
    IClock& _clock;
    int _physicsStepsLastFrame = 0;
    std::vector<Behaviour*> _awaitingAwake;  // made during a scene load
    std::vector<Behaviour*> _behaviours;
    bool _behavioursDirty = true;
    // Per step, the behaviours that override it, in the order of _behaviours.
    std::vector<Behaviour*> _stepLists[STEP_LISTS];
    bool _stepListsDirty = true;
    std::vector<Behaviour*> _pendingStarts;  // awoken, not started yet
    int _loadDepth = 0;
    double _accumulator = 0.0;
    IInputSource* _inputSource = nullptr;
};

}  // namespace tether

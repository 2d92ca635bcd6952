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
    // A behaviour went (its object or itself destroyed): off the lists from the next pass.
    void BehaviourGone(Behaviour& behaviour);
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
    // Every behaviour in object creation order, then component order.
    std::vector<Behaviour*> Behaviours();

    // A behaviour's place in creation order: its object's serial, then its own. Kept on the
    // list, as the behaviour may be gone by the time the list is searched.
    struct Listed {
        std::uint64_t objectSerial = 0;
        std::uint64_t serial = 0;
        Behaviour* behaviour = nullptr;  // null once gone
    };
    static Listed ListedOf(Behaviour& behaviour);
    // Drops the places of behaviours that went.
    void CompactBehaviours();

    World& _world;
    IClock& _clock;
    int _physicsStepsLastFrame = 0;
    std::vector<Behaviour*> _awaitingAwake;  // made during a scene load
    // Every behaviour in creation order, kept as they come and go rather than gathered again
    // from every object of the level, which cost a frame of 100,000 props milliseconds
    // whenever one came or went.
    std::vector<Listed> _behaviours;
    std::size_t _behavioursGone = 0;  // places with a null behaviour
    // Per step, the behaviours that override it, in the order of _behaviours.
    std::vector<Behaviour*> _stepLists[STEP_LISTS];
    bool _stepListsDirty = true;
    std::vector<Behaviour*> _pendingStarts;  // awoken, not started yet
    int _loadDepth = 0;
    double _accumulator = 0.0;
    IInputSource* _inputSource = nullptr;
};

}  // namespace tether

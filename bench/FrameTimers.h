#pragma once
// Timers the frame benches share, on the clock each bench measures with: the input source's
// sampling (a test driver standing in for a player, not part of the game's frame) and Bullet's
// own stepping, timed from its internal tick callbacks in the very frames being measured.

#include <btBulletDynamicsCommon.h>

#include <chrono>

#include "platform/Input.h"

namespace tether {

template <class Clock>
double SecondsSince(typename Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class Clock>
class TimedInput : public IInputSource {
  public:
    explicit TimedInput(IInputSource& inner) : _inner(inner) {}
    InputSnapshot Sample(double simulatedTime, const World& world) override {
        auto start = Clock::now();
        InputSnapshot snapshot = _inner.Sample(simulatedTime, world);
        seconds += SecondsSince<Clock>(start);
        return snapshot;
    }
    double seconds = 0.0;

  private:
    IInputSource& _inner;
};

template <class Clock>
struct BulletTime {
    typename Clock::time_point stepStart;
    double seconds = 0.0;

    // Times every internal step of `world` from now on.
    void Attach(btDynamicsWorld& world) {
        world.setInternalTickCallback(&Pre, this, true);
        world.setInternalTickCallback(&Post, this, false);
    }
    static void Pre(btDynamicsWorld* world, btScalar) {
        static_cast<BulletTime*>(world->getWorldUserInfo())->stepStart = Clock::now();
    }
    static void Post(btDynamicsWorld* world, btScalar) {
        auto* self = static_cast<BulletTime*>(world->getWorldUserInfo());
        self->seconds += SecondsSince<Clock>(self->stepStart);
    }
};

}  // namespace tether

#pragma once
// Timers the frame benches share, on the clock each bench measures with (the wall's, or this
// thread's CPU time): the input source's sampling (a test driver standing in for a player, not
// part of the game's frame) and Bullet's own stepping, timed from its internal tick callbacks in
// the very frames being measured.

#include <btBulletDynamicsCommon.h>
#include <time.h>

#include <chrono>

#include "platform/Input.h"

namespace tether {

// This thread's own CPU time: the machine is shared, and the waits of a loaded machine are no
// work of ours (the host's worker threads are left out too).
struct ThreadClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ThreadClock>;
    static constexpr bool is_steady = true;
    static time_point now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return time_point(duration(static_cast<rep>(t.tv_sec) * 1000000000 + t.tv_nsec));
    }
};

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

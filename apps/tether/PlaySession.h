#pragma once
// The pacing of `tether play`: a real clock says when frames are due, and each due frame is one
// frame of simulated time at the target frame rate, so the physics sees the same fixed frames
// as a headless run. Window focus reaches the behaviours as application pause. No window here,
// so that tests drive it with a manual clock.

#include "engine/Clocks.h"
#include "platform/World.h"

namespace tether {

class PlaySession {
  public:
    // More frames than this owed at once are dropped, not caught up (a stall, a debugger).
    static constexpr int MAX_FRAMES_PER_ADVANCE = 4;
    static constexpr int DEFAULT_FRAME_RATE = 60;

    // The world's own clock moves with simulated time, frame by frame; wallClock paces frames.
    PlaySession(World& world, const IClock& wallClock);

    // Frames per second: the application's target, else the scene's, else 60.
    int TargetFrameRate() const;
    // Runs the frames that are due, at most maxFrames; returns how many ran (none while paused).
    int Advance(int maxFrames = MAX_FRAMES_PER_ADVANCE);
    // Seconds on the wall clock until the next frame is due (0 when one is due now); while
    // paused, one frame's time, to poll the window at.
    double SecondsToNextFrame() const;

    void SetFocused(bool focused);
    bool Paused() const { return _paused; }

  private:
    World& _world;
    const IClock& _wallClock;
    double _nextFrameAt = -1.0;
    bool _paused = false;
};

}  // namespace tether

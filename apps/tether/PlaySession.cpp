/*
 * Turns wall-clock time into whole simulated frames. Advance runs the due frames and moves
 * _nextFrameAt on by each one's length, so lateness carries over until the cap drops it.
 * SecondsToNextFrame tells the caller how long to wait before asking again, and SetFocused stops
 * the pacing and the world's behaviours together.
 */
#include "PlaySession.h"

#include <algorithm>

namespace tether {

PlaySession::PlaySession(World& world, const IClock& wallClock)
    : _world(world), _wallClock(wallClock) {}

int PlaySession::TargetFrameRate() const {
    int rate = _world.GetApplication().targetFrameRate;
    if (rate <= 0) rate = _world.Settings().targetFrameRate;
    if (rate <= 0) rate = DEFAULT_FRAME_RATE;
    return std::clamp(rate, 1, 1000);
}

int PlaySession::Advance(int maxFrames) {
    double now = _wallClock.Monotonic();
    // The first call makes a frame due at once; each call while paused moves the due time to now,
    // so a pause leaves no backlog.
    if (_nextFrameAt < 0.0 || _paused) _nextFrameAt = now;
    if (_paused) return 0;
    int frames = 0;
    maxFrames = std::min(maxFrames, MAX_FRAMES_PER_ADVANCE);
    while (now >= _nextFrameAt && frames < maxFrames && !_world.GetApplication().quitRequested) {
        // Read anew for each frame, since a frame may change the target.
        double frameSeconds = 1.0 / TargetFrameRate();
        _world.Frame(frameSeconds);
        _nextFrameAt += frameSeconds;
        ++frames;
    }
    // Behind even so: the last frame stands for now, and the rest is dropped.
    if (now >= _nextFrameAt) _nextFrameAt = now + 1.0 / TargetFrameRate();
    return frames;
}

double PlaySession::SecondsToNextFrame() const {
    if (_paused) return 1.0 / TargetFrameRate();  // keep drawing and listening, slowly
    if (_nextFrameAt < 0.0) return 0.0;
    return std::max(0.0, _nextFrameAt - _wallClock.Monotonic());
}

void PlaySession::SetFocused(bool focused) {
    Application& application = _world.GetApplication();
    application.isFocused = focused;
    if (_paused == !focused) return;
    _paused = !focused;
    _world.SetApplicationPaused(_paused);
}

}  // namespace tether

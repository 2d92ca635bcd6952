#pragma once
// Counts what the player did in a run, frame by frame, from the swing controller's trace state,
// its two sounds and the player's position: hooks, missed presses, releases, sound plays, the
// furthest x reached and whether the player got into the goal.

#include <string>

#include "Summary.h"
#include "platform/World.h"

namespace tether {

class SwingController;

class SwingReport {
  public:
    // Call after every frame.
    void Observe(World& world);
    void AddTo(Summary& summary) const;

    int Hooks() const { return _hooks; }
    int MissedPresses() const { return _missedPresses; }
    int Releases() const { return _releases; }
    bool GoalReached() const { return _goalReached; }
    // Whether the scene had a goal to reach at all.
    bool GoalSeen() const { return _goalSeen; }
    // For a result line: "goal reached", "goal not reached" or "no goal in the scene".
    const char* GoalText() const {
        return !_goalSeen     ? "no goal in the scene"
               : _goalReached ? "goal reached"
                              : "goal not reached";
    }
    float FurthestX() const { return _furthestX; }

  private:
    // The current game's controller; a reloaded level brings a new one (and new sounds).
    const SwingController* _controller = nullptr;
    Vector3 _lastPosition;
    std::string _lastState = "free";
    int _hooks = 0;
    int _missedPresses = 0;
    int _releases = 0;
    int _connectPlays = 0;  // of earlier games
    int _releasePlays = 0;
    int _gameConnectPlays = 0;  // of the current game
    int _gameReleasePlays = 0;
    bool _seenPlayer = false;
    float _furthestX = 0.0f;
    bool _goalReached = false;
    bool _goalSeen = false;
};

}  // namespace tether

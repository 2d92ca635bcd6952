#pragma once
// The heads-up display of `tether play`: the level, the game's number, the time in the game,
// its hooks and the furthest the body got from where it started (metres), and the score once
// the game finishes. Games are the ones the game reports (its owner passes on the analytics
// client's game notifications); a scene without a game flow counts as one game from its load.
// Main thread only.

#include <optional>
#include <string>

#include "engine/render/Canvas.h"
#include "engine/render/View2D.h"
#include "platform/World.h"

namespace tether {

class GameHud {
  public:
    struct Game {
        std::string level;
        int number = 0;           // 1 for the first game of the session
        double startedAt = -1.0;  // simulated seconds; below 0 until the first frame seen
        double seconds = 0.0;     // in the game, frozen when it finishes
        int hooks = 0;
        float furthest = 0.0f;  // metres to the right of the body's start
        bool finished = false;
        bool completed = false;
        float score = 0.0f;
    };

    // The game reported its start or its end.
    void GameStarted(const std::string& level);
    void GameFinished(bool completed, float score);
    // Call after every frame.
    void Observe(const World& world);
    const Game& Current() const { return _game; }

    // The panel at the top left of `area`, and a banner across it while a finished game waits
    // for the next.
    void Draw(Canvas& canvas, Rect2 area) const;

  private:
    void StartGame(const std::string& level, int number);

    Game _game;
    int _gamesReported = 0;
    bool _reportedSinceObserve = false;
    std::string _sceneName;
    std::optional<float> _startX;  // the body's x at the game's first frame
    std::string _lastState;
};

}  // namespace tether

#pragma once
// The heads-up display of `tether play`: the level, the game's number, the time in the game,
// its hooks and the furthest x the body reached in it (metres, the measure of the run summary's
// "furthest x", which is the whole run's), and the score once the game finishes. Games are the ones
// the game reports (its owner passes on the analytics client's game notifications); a scene without
// a game flow counts as one game from its load. Main thread only.

#include <optional>
#include <string>
#include <vector>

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
        float furthestX = 0.0f;  // metres, the body's largest x in this game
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

    // The band across the top of an area: a row of cells, or more where the area is too narrow.
    struct Layout {
        struct Cell {
            std::string caption, value;
            float x = 0, y = 0, width = 0;  // pixels; y is the top of its row
        };
        std::vector<Cell> cells;
        float captionSize = 12, valueSize = 20;  // pixels to the em
        float padding = 14, inset = 10, rowHeight = 0, height = 0;
    };
    // Laid out once a frame: measuring the texts is most of drawing them.
    Layout LayOut(Rect2 area) const;
    // The band laid out across the top of `area`, and a banner in the middle of `world` (the
    // rest of the area) while a finished game waits for the next.
    void Draw(Canvas& canvas, const Layout& layout, Rect2 area, Rect2 world) const;

  private:
    void StartGame(const std::string& level, int number);

    Game _game;
    int _gamesReported = 0;
    bool _reportedSinceObserve = false;
    std::string _sceneName;
    bool _seenBody = false;  // in this game
    std::string _lastState;
};

}  // namespace tether

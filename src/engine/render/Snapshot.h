#pragma once
// A picture of a headless run: the level as it is at the end, cropped to it, the body's whole
// path with each game in its own colour and the controller's state as the line's style, each
// hook point and each release marked, and under it a band of the games and a strip of the
// state over time. Record after every frame; draw once at the end. Main thread only.

#include <string>
#include <vector>

#include "engine/render/ImageCanvas.h"
#include "engine/render/SceneRenderer.h"
#include "platform/World.h"

namespace tether {

class CairoCanvas;

class SnapshotRecorder {
  public:
    struct Sample {
        double time = 0.0;  // simulated seconds
        Vector3 position;
        std::string state;  // "free", "pressed", "hooked" or the controller's own word
        int game = 0;       // index into Games()
    };
    struct Mark {
        double time = 0.0;
        Vector3 position;  // the anchor for a hook, the body for a release
        Vector3 body;      // where the body was
        int game = 0;
    };
    // A stretch of play from the body's first frame or a restart (a jump no motion could make)
    // to the next.
    struct Game {
        double start = 0.0;  // simulated seconds of its first sample
        Vector3 startPosition;
    };

    static constexpr int DEFAULT_WIDTH = 1280;  // pixels; the height follows the level's shape

    // Reads the body after a frame: its place, its state, and whether it hooked or let go.
    void Record(const World& world);

    const std::vector<Sample>& Samples() const { return _samples; }
    const std::vector<Mark>& Hooks() const { return _hooks; }
    const std::vector<Mark>& Releases() const { return _releases; }
    const std::vector<Game>& Games() const { return _games; }

    ImageCanvas Draw(const World& world, int width = DEFAULT_WIDTH) const;
    bool Write(const World& world, const std::string& path, std::string& error) const;

  private:
    void DrawPaths(CairoCanvas& canvas, const View2D& view) const;
    void DrawHeader(Canvas& canvas, const World& world, float width) const;
    void DrawNames(Canvas& canvas, const World& world, const View2D& view) const;
    void DrawStrip(CairoCanvas& canvas, Rect2 area) const;

    SceneRenderer _renderer;
    std::vector<Sample> _samples;
    std::vector<Mark> _hooks;
    std::vector<Mark> _releases;
    std::vector<Game> _games;
    bool _hooked = false;
};

// The colour of a controller state in pictures.
Color StateColor(const std::string& state);
// The colour of the game with this index in pictures; neighbours differ, and the list repeats
// after a few.
Color GameColor(int game);

}  // namespace tether

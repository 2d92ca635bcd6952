#pragma once
// A picture of a headless run: the level as it is at the end, the body's whole path coloured by
// the controller's state, each hook point and each release marked, and a strip of the state
// over time under it. Record after every frame; draw once at the end. Main thread only.

#include <string>
#include <vector>

#include "engine/render/ImageCanvas.h"
#include "engine/render/SceneRenderer.h"
#include "platform/World.h"

namespace tether {

class SnapshotRecorder {
  public:
    struct Sample {
        double time = 0.0;  // simulated seconds
        Vector3 position;
        std::string state;  // "free", "pressed", "hooked" or the controller's own word
    };
    struct Mark {
        double time = 0.0;
        Vector3 position;  // the anchor for a hook, the body for a release
        Vector3 body;      // where the body was
    };

    // Reads the body after a frame: its place, its state, and whether it hooked or let go.
    void Record(const World& world);

    const std::vector<Sample>& Samples() const { return _samples; }
    const std::vector<Mark>& Hooks() const { return _hooks; }
    const std::vector<Mark>& Releases() const { return _releases; }

    // The picture, width x height pixels (drawn at twice the size and shrunk, for smooth edges).
    ImageCanvas Draw(const World& world, int width = 1280, int height = 800) const;
    bool Write(const World& world, const std::string& path, std::string& error) const;

  private:
    void DrawStateStrip(Canvas& canvas, Rect2 area, float scale) const;

    SceneRenderer _renderer;
    std::vector<Sample> _samples;
    std::vector<Mark> _hooks;
    std::vector<Mark> _releases;
    bool _hooked = false;
};

// The colour of a controller state in pictures.
Color StateColor(const std::string& state);

}  // namespace tether

#pragma once
// Render-side components as data: the engine draws from them (window, snapshots) but the game
// only sets them.

#include <string>
#include <vector>

#include "platform/Math.h"
#include "platform/Scene.h"

namespace tether {

struct Color {
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
};

// A polyline drawn through positions given in world coordinates.
class LineRenderer : public Component {
  public:
    bool enabled = true;
    float width = 0.05f;
    Color color;

    int PositionCount() const { return static_cast<int>(_positions.size()); }
    void SetPositionCount(int count) { _positions.resize(static_cast<std::size_t>(count)); }
    void SetPosition(int index, Vector3 position);
    Vector3 GetPosition(int index) const { return _positions.at(static_cast<std::size_t>(index)); }

  private:
    std::vector<Vector3> _positions{Vector3{}, Vector3{}};
};

// Bit flags of the camera's depth-texture mode.
enum DepthTextureMode : unsigned {
    DEPTH_TEXTURE_NONE = 0,
    DEPTH_TEXTURE_DEPTH = 1,
    DEPTH_TEXTURE_DEPTH_NORMALS = 2,
    DEPTH_TEXTURE_MOTION_VECTORS = 4,
};

class Camera : public Component {
  public:
    float orthographicSize = 8.0f;  // half the view height in world units
    float fieldOfView = 60.0f;      // degrees
    unsigned depthTextureMode = DEPTH_TEXTURE_NONE;
};

// The look of an object for the drawing code (shape and colour); no effect on the game.
class Renderer : public Component {
  public:
    std::string shape = "box";  // "box", "sphere"
    Color color;
    Vector3 size = Vector3::One();
    bool enabled = true;
};

}  // namespace tether

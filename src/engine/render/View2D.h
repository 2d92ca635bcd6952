#pragma once
// Where the world appears on a canvas: an orthographic look along -z at the plane z = 0, into a
// rectangle of the canvas (the viewport).

#include <optional>

#include "engine/render/Canvas.h"
#include "platform/World.h"

namespace tether {

struct Rect2 {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;  // pixels, top left corner
};

// World-space extent in x and y; empty until something is included.
struct Bounds2 {
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    bool empty = true;
    void Include(float x, float y);
    void Include(const Bounds2& other);
};

class View2D {
  public:
    View2D(Rect2 viewport, float centerX, float centerY, float pixelsPerUnit);

    // The view of the camera (the active one tagged MainCamera, else the first active one), or
    // a fit of `fallback` when the scene has none.
    static View2D FromCamera(const World& world, Rect2 viewport, const Bounds2& fallback);
    // The camera's view alone, for callers that build the fallback only when it is needed.
    // `minAspect` above 0 widens the view where the viewport is narrower than that (width to
    // height), so that it shows at least that much of the world across.
    static std::optional<View2D> OfCamera(const World& world, Rect2 viewport,
                                          float minAspect = 0.0f);
    // The whole of bounds in the viewport, with a margin of `margin` of the viewport per side.
    static View2D Fit(const Bounds2& bounds, Rect2 viewport, float margin = 0.06f);

    Point2 ToScreen(Vector3 world) const;
    float ToPixels(float worldLength) const { return worldLength * _pixelsPerUnit; }
    const Rect2& Viewport() const { return _viewport; }
    float PixelsPerUnit() const { return _pixelsPerUnit; }
    float CenterX() const { return _centerX; }
    float CenterY() const { return _centerY; }

  private:
    Rect2 _viewport;
    float _centerX;
    float _centerY;
    float _pixelsPerUnit;
};

}  // namespace tether

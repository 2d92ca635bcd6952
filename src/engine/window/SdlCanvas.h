#pragma once
// A canvas on an SDL renderer: polygons go out as triangle fans.

#include "engine/render/Canvas.h"

struct SDL_Renderer;

namespace tether {

class SdlCanvas : public Canvas {
  public:
    explicit SdlCanvas(SDL_Renderer* renderer) : _renderer(renderer) {}

    int Width() const override;
    int Height() const override;
    void Clear(Color color) override;
    void FillConvexPolygon(const std::vector<Point2>& points, Color color) override;

  private:
    SDL_Renderer* _renderer;
};

}  // namespace tether

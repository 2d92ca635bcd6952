#pragma once
// A canvas in memory: 8-bit RGBA rows, top row first, as PNG files and screen captures hold
// them. Pictures are drawn large and shrunk (Downscaled) to smooth their edges.

#include <cstdint>
#include <vector>

#include "engine/render/Canvas.h"

namespace tether {

class ImageCanvas : public Canvas {
  public:
    ImageCanvas(int width, int height);
    // Takes pixels that are already there (a screen capture), width * height * 4 bytes.
    ImageCanvas(int width, int height, std::vector<std::uint8_t> rgba);

    int Width() const override { return _width; }
    int Height() const override { return _height; }
    void Clear(Color color) override;
    void FillConvexPolygon(const std::vector<Point2>& points, Color color) override;

    const std::vector<std::uint8_t>& Pixels() const { return _pixels; }
    // RGBA of one pixel; x and y must lie inside the image.
    std::uint32_t PixelAt(int x, int y) const;
    // Each factor x factor block becomes one pixel, the average of the block.
    ImageCanvas Downscaled(int factor) const;

  private:
    void BlendRow(int row, int firstColumn, int lastColumn, const std::uint8_t rgba[4],
                  float alpha);

    int _width;
    int _height;
    std::vector<std::uint8_t> _pixels;
};

}  // namespace tether

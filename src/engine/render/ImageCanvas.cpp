/*
 * Rasterises convex polygons into a buffer of RGBA bytes. FillConvexPolygon works out which
 * columns of each row a shape covers, clips them to the image and hands the span to BlendRow,
 * which writes the pixels and also serves Clear. A pixel is either covered or not, so edges come
 * out stepped until Downscaled averages blocks of pixels into a smaller image.
 */
#include "engine/render/ImageCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tether {

// Sizes below 1 are raised to 1, so the buffer holds at least one pixel. _pixels is sized from the
// members, not the parameters, which relies on _width and _height being declared before it. The
// picture starts as transparent black.
ImageCanvas::ImageCanvas(int width, int height)
    : _width(std::max(width, 1)),
      _height(std::max(height, 1)),
      _pixels(static_cast<std::size_t>(_width) * static_cast<std::size_t>(_height) * 4, 0) {}

ImageCanvas::ImageCanvas(int width, int height, std::vector<std::uint8_t> rgba)
    : _width(width), _height(height), _pixels(std::move(rgba)) {
    // A buffer of another length is cut or padded with transparent black, so that its size matches
    // the index arithmetic used everywhere else.
    _pixels.resize(static_cast<std::size_t>(_width) * static_cast<std::size_t>(_height) * 4, 0);
}

void ImageCanvas::Clear(Color color) {
    const std::uint8_t rgba[4] = {ChannelByte(color.r), ChannelByte(color.g), ChannelByte(color.b),
                                  ChannelByte(color.a)};
    // The blend factor is 1 whatever the colour's alpha, so a clear replaces the old pixels, alpha
    // byte included, instead of mixing with them.
    for (int row = 0; row < _height; ++row) BlendRow(row, 0, _width - 1, rgba, 1.0f);
}

// Both columns are inclusive and nothing is clipped here: the caller must pass a row and columns
// inside the image, with firstColumn no greater than lastColumn.
void ImageCanvas::BlendRow(int row, int firstColumn, int lastColumn, const std::uint8_t rgba[4],
                           float alpha) {
    std::uint8_t* pixel =
        &_pixels[(static_cast<std::size_t>(row) * static_cast<std::size_t>(_width) +
                  static_cast<std::size_t>(firstColumn)) *
                 4];
    std::uint8_t* end = pixel + static_cast<std::size_t>(lastColumn - firstColumn + 1) * 4;
    if (alpha >= 1.0f) {
        for (; pixel != end; pixel += 4) std::memcpy(pixel, rgba, 4);
        return;
    }
    float keep = 1.0f - alpha;
    // The alpha byte is blended as if the source were 255, so an opaque pixel stays opaque. A
    // channel of 200 at alpha 0.5 over 100 gives 100 + 50 + 0.5, stored as 150; the added half
    // rounds to nearest.
    float source[4] = {rgba[0] * alpha, rgba[1] * alpha, rgba[2] * alpha, 255.0f * alpha};
    for (; pixel != end; pixel += 4) {
        for (int c = 0; c < 4; ++c) {
            pixel[c] =
                static_cast<std::uint8_t>(source[c] + static_cast<float>(pixel[c]) * keep + 0.5f);
        }
    }
}

void ImageCanvas::FillConvexPolygon(const std::vector<Point2>& points, Color color) {
    if (points.size() < 3 || color.a <= 0.0f) return;
    float top = std::numeric_limits<float>::max();
    float bottom = std::numeric_limits<float>::lowest();
    for (const Point2& p : points) {
        // One corner that is NaN or infinite drops the whole polygon, since the conversions to int
        // below have no meaning for it.
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    // The alpha byte is 255 because the colour's opacity travels separately, as BlendRow's blend
    // factor.
    const std::uint8_t rgba[4] = {ChannelByte(color.r), ChannelByte(color.g), ChannelByte(color.b),
                                  255};
    float alpha = mathf::Clamp01(color.a);
    // Keeps the rows whose centres lie between top and bottom: for 2.3 to 5.2 these are rows 2 to
    // 4, with centres 2.5 to 4.5.
    int firstRow = std::max(0, static_cast<int>(std::ceil(top - 0.5f)));
    int lastRow = std::min(_height - 1, static_cast<int>(std::floor(bottom - 0.5f)));
    for (int row = firstRow; row <= lastRow; ++row) {
        // A pixel is covered when its centre lies inside; a convex outline crosses a row twice.
        float y = static_cast<float>(row) + 0.5f;
        float left = std::numeric_limits<float>::max();
        float right = std::numeric_limits<float>::lowest();
        for (std::size_t i = 0; i < points.size(); ++i) {
            Point2 a = points[i];
            Point2 b = points[(i + 1) % points.size()];
            if (a.y == b.y) continue;
            // An edge owns its upper end but not its lower one, so a corner exactly on a row's
            // centre is not counted for both the edge above and the one below.
            if (y < std::min(a.y, b.y) || y >= std::max(a.y, b.y)) continue;
            float x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
        // No edge crosses this row, as when its centre falls exactly on the bottom corner.
        if (left > right) continue;
        // The right end is exclusive: a span from 1.5 to 4.5 fills columns 1 to 3, and a neighbour
        // starting at 4.5 begins at column 4. Translucent shapes that share an edge therefore
        // don't blend the same pixel twice.
        int firstColumn = std::max(0, static_cast<int>(std::ceil(left - 0.5f)));
        int lastColumn = std::min(_width - 1, static_cast<int>(std::ceil(right - 0.5f)) - 1);
        if (firstColumn <= lastColumn) BlendRow(row, firstColumn, lastColumn, rgba, alpha);
    }
}

// Red is in the highest byte and alpha in the lowest, so opaque red reads as 0xFF0000FF.
std::uint32_t ImageCanvas::PixelAt(int x, int y) const {
    const std::uint8_t* p =
        &_pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(_width) +
                  static_cast<std::size_t>(x)) *
                 4];
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

ImageCanvas ImageCanvas::Downscaled(int factor) const {
    if (factor <= 1) return *this;
    // Rows and columns left over by the division are dropped: a width of 10 at factor 3 gives 3
    // columns, and source column 9 goes unused.
    ImageCanvas small(_width / factor, _height / factor);
    for (int y = 0; y < small._height; ++y) {
        for (int x = 0; x < small._width; ++x) {
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int dy = 0; dy < factor; ++dy) {
                    for (int dx = 0; dx < factor; ++dx) {
                        sum += _pixels[(static_cast<std::size_t>(y * factor + dy) *
                                            static_cast<std::size_t>(_width) +
                                        static_cast<std::size_t>(x * factor + dx)) *
                                           4 +
                                       static_cast<std::size_t>(c)];
                    }
                }
                // The average is cut, not rounded: a 2 x 2 block of 255, 255, 0 and 0 sums to 510
                // and gives 127.
                small
                    ._pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(small._width) +
                              static_cast<std::size_t>(x)) *
                                 4 +
                             static_cast<std::size_t>(c)] =
                    static_cast<std::uint8_t>(sum / (factor * factor));
            }
        }
    }
    return small;
}

}  // namespace tether

#pragma once
// A canvas in memory drawn by cairo: antialiased polygons, true circles and joined strokes, for
// pictures that are saved rather than shown. Cairo's image backend draws the same bytes for
// the same calls, so equal runs give equal pictures. Main thread only.

#include <vector>

#include "engine/render/Canvas.h"
#include "engine/render/ImageCanvas.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace tether {

class CairoCanvas : public Canvas {
  public:
    CairoCanvas(int width, int height);
    ~CairoCanvas() override;
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    int Width() const override { return _width; }
    int Height() const override { return _height; }
    void Clear(Color color) override;
    void FillConvexPolygon(const std::vector<Point2>& points, Color color) override;
    void FillCircle(Point2 center, float radius, Color color) override;
    void StrokeCircle(Point2 center, float radius, float width, Color color) override;
    void DrawLine(Point2 from, Point2 to, float width, Color color) override;
    // One stroke with round joins and ends, so that a path reads as one line.
    void DrawPolyline(const std::vector<Point2>& points, float width, Color color) override;
    // The same with gaps: `dash` is the on and off lengths in pixels, repeated.
    void DrawDashedPolyline(const std::vector<Point2>& points, float width, Color color,
                            const std::vector<double>& dash);
    float DrawText(const std::string& text, float x, float capTop, float size, Color color,
                   FontWeight weight = FontWeight::Regular) override;

    // The picture as straight (not premultiplied) RGBA.
    ImageCanvas ToImage() const;
    // Cairo's own rows, for handing to a screen: native-endian 32-bit ARGB, premultiplied,
    // `stride` bytes apart. Valid until the next drawing call.
    const unsigned char* Premultiplied(int& stride) const;

  private:
    void SetColor(Color color);
    void StrokePath(const std::vector<Point2>& points, float width, Color color);

    int _width;
    int _height;
    cairo_surface_t* _surface;
    cairo_t* _cairo;
};

}  // namespace tether

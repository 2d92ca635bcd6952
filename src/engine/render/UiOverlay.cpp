#include "engine/render/UiOverlay.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engine/render/View2D.h"
#include "platform/Ui.h"
#include "platform/UiGraphics.h"

namespace tether {

namespace {

// Maps a canvas's own units (world units of its rectangle) to window pixels.
struct Fit {
    float minX, maxY, scale, offsetX, offsetY;
    Point2 ToScreen(Vector3 p) const {
        return {offsetX + (p.x - minX) * scale, offsetY + (maxY - p.y) * scale};
    }
};

// The height of a line of text, as a share of its size: the typeface's own ascent and descent
// and a little air.
constexpr float LINE_SPACING = 1.2f;

// The first part of `word` that is at most `width` wide, cut between characters (at least one).
std::size_t CutToWidth(const std::string& word, float width, float size) {
    std::size_t cut = 0;
    for (std::size_t i = 1; i <= word.size(); ++i) {
        // Only between whole UTF-8 sequences.
        if (i < word.size() && (static_cast<unsigned char>(word[i]) & 0xC0) == 0x80) continue;
        if (cut > 0 && Canvas::TextWidth(word.substr(0, i), size) > width) break;
        cut = i;
    }
    return cut;
}

// Lines no wider than `width` at `size`, broken at spaces and at '\n'; a word wider than the
// line is cut, and `cutWord` set.
std::vector<std::string> Wrap(const std::string& text, float width, float size, bool& cutWord) {
    std::vector<std::string> lines;
    std::istringstream paragraphs(text);
    std::string paragraph;
    while (std::getline(paragraphs, paragraph)) {
        std::istringstream words(paragraph);
        std::string word, line;
        while (words >> word) {
            std::string longer = line.empty() ? word : line + " " + word;
            if (Canvas::TextWidth(longer, size) <= width) {
                line = std::move(longer);
                continue;
            }
            if (!line.empty()) lines.push_back(std::move(line));
            line.clear();
            while (Canvas::TextWidth(word, size) > width) {
                std::size_t cut = CutToWidth(word, width, size);
                if (cut >= word.size()) break;
                cutWord = true;
                lines.push_back(word.substr(0, cut));
                word.erase(0, cut);
            }
            line = word;
        }
        lines.push_back(line);
    }
    return lines;
}

// Centred in its rectangle, each line's capitals in the middle of its line.
void DrawLabel(Canvas& canvas, const Text& text, const std::vector<Point2>& corners, float scale) {
    float left = std::min({corners[0].x, corners[1].x, corners[2].x, corners[3].x});
    float right = std::max({corners[0].x, corners[1].x, corners[2].x, corners[3].x});
    float top = std::min({corners[0].y, corners[1].y, corners[2].y, corners[3].y});
    float bottom = std::max({corners[0].y, corners[1].y, corners[2].y, corners[3].y});
    UiLabelLayout layout =
        UiOverlay::LayOutLabel(text.text, text.fontSize, scale, right - left, bottom - top);
    float y = (top + bottom) * 0.5f -
              static_cast<float>(layout.lines.size()) * layout.lineHeight * 0.5f +
              (layout.lineHeight - Canvas::CapHeight(layout.size)) * 0.5f;
    for (const std::string& line : layout.lines) {
        float width = Canvas::TextWidth(line, layout.size);
        canvas.DrawText(line, (left + right - width) * 0.5f, y, layout.size, text.color);
        y += layout.lineHeight;
    }
}

void DrawTree(Canvas& canvas, const GameObject& object, const Fit& fit) {
    if (!object.ActiveInHierarchy()) return;
    if (const RectTransform* rect = object.GetComponent<RectTransform>()) {
        Vector3 corners[4];
        rect->GetWorldCorners(corners);
        std::vector<Point2> points;
        for (Vector3 corner : corners) points.push_back(fit.ToScreen(corner));
        for (const Graphic* graphic : object.GetComponents<Graphic>()) {
            if (!graphic->IsActiveAndEnabled()) continue;
            if (const auto* text = dynamic_cast<const Text*>(graphic)) {
                DrawLabel(canvas, *text, points, fit.scale);
            } else {
                canvas.FillConvexPolygon(points, graphic->color);
            }
        }
    }
    for (const Transform* child : object.GetTransform().Children())
        DrawTree(canvas, child->GetGameObject(), fit);
}

// How a root rectangle (a canvas) is fitted into the window: whole, keeping its shape, centred.
std::optional<Fit> FitOf(const RectTransform& root, float width, float height) {
    Vector3 corners[4];
    root.GetWorldCorners(corners);
    Bounds2 extent;
    for (Vector3 c : corners) extent.Include(c.x, c.y);
    float extentWidth = extent.maxX - extent.minX, extentHeight = extent.maxY - extent.minY;
    if (extentWidth <= 0.0f || extentHeight <= 0.0f) return std::nullopt;
    float scale = std::min(width / extentWidth, height / extentHeight);
    return Fit{extent.minX, extent.maxY, scale, (width - extentWidth * scale) * 0.5f,
               (height - extentHeight * scale) * 0.5f};
}

// The fit of the canvas that the rectangle belongs to.
std::optional<Fit> FitOfCanvasOf(const RectTransform& rect, float width, float height) {
    const RectTransform* root = &rect;
    while (const RectTransform* parent = root->ParentRect()) root = parent;
    return FitOf(*root, width, height);
}

}  // namespace

void UiOverlay::Draw(Canvas& canvas, const World& world) const {
    for (GameObject* root : world.AllObjects()) {
        const RectTransform* rect = root->GetComponent<RectTransform>();
        if (!rect || !root->ActiveInHierarchy() || rect->ParentRect()) continue;
        auto fit =
            FitOf(*rect, static_cast<float>(canvas.Width()), static_cast<float>(canvas.Height()));
        if (fit) DrawTree(canvas, *root, *fit);
    }
}

UiLabelLayout UiOverlay::LayOutLabel(const std::string& text, int fontSize, float scale,
                                     float boxWidth, float boxHeight) {
    // A font size is the em in canvas units; a little room is kept at the sides.
    float size = std::max(MIN_TEXT_SIZE, std::round(static_cast<float>(fontSize) * scale));
    UiLabelLayout layout;
    for (;; size = std::max(MIN_TEXT_SIZE, size - 1.0f)) {
        bool cutWord = false;
        layout.lines = Wrap(text, boxWidth - 0.3f * size, size, cutWord);
        layout.size = size;
        layout.lineHeight = std::round(size * LINE_SPACING);
        float height = static_cast<float>(layout.lines.size()) * layout.lineHeight;
        layout.fits = !cutWord && height <= boxHeight + 0.5f;
        if (layout.fits || size <= MIN_TEXT_SIZE) return layout;
    }
}

std::optional<float> UiOverlay::PixelsPerUnit(const RectTransform& rect, float windowWidth,
                                              float windowHeight) {
    auto fit = FitOfCanvasOf(rect, windowWidth, windowHeight);
    if (!fit) return std::nullopt;
    return fit->scale;
}

std::optional<Rect2> UiOverlay::ScreenRect(const RectTransform& rect, float windowWidth,
                                           float windowHeight) {
    auto fit = FitOfCanvasOf(rect, windowWidth, windowHeight);
    if (!fit) return std::nullopt;
    Vector3 corners[4];
    rect.GetWorldCorners(corners);
    Bounds2 extent;
    for (Vector3 corner : corners) {
        Point2 p = fit->ToScreen(corner);
        extent.Include(p.x, p.y);
    }
    return Rect2{extent.minX, extent.minY, extent.maxX - extent.minX, extent.maxY - extent.minY};
}

}  // namespace tether

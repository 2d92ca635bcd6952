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
    float minX, maxY, scaleX, scaleY, offsetX, offsetY;
    Point2 ToScreen(Vector3 p) const {
        return {offsetX + (p.x - minX) * scaleX, offsetY + (maxY - p.y) * scaleY};
    }
};

// How one canvas lands in the window: the fit of the canvas, and the fits of the blocks of its
// side panel where a window taller than wide moves them into a band below the rest.
struct Placement {
    Fit canvas{};
    std::vector<std::pair<const GameObject*, Fit>> blocks;

    // The fit of the nearest block that holds the object, else the canvas's.
    const Fit& For(const GameObject& object) const {
        for (const Transform* at = &object.GetTransform(); at; at = at->Parent()) {
            for (const auto& [block, fit] : blocks) {
                if (block == &at->GetGameObject()) return fit;
            }
        }
        return canvas;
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

Bounds2 WorldExtent(const RectTransform& rect) {
    Vector3 corners[4];
    rect.GetWorldCorners(corners);
    Bounds2 extent;
    for (Vector3 c : corners) extent.Include(c.x, c.y);
    return extent;
}

const RectTransform& CanvasOf(const RectTransform& rect) {
    const RectTransform* root = &rect;
    while (const RectTransform* parent = root->ParentRect()) root = parent;
    return *root;
}

// Window pixels per unit of the text's own rectangle: a rectangle scaled down (a screen set
// smaller to fit) sets its type smaller too.
float TextScale(const Fit& fit, const RectTransform& rect) {
    return fit.scaleY * rect.GetTransform().LossyScale().y;
}

void DrawTree(Canvas& canvas, const GameObject& object, const Placement& placement) {
    if (!object.ActiveInHierarchy()) return;
    if (const RectTransform* rect = object.GetComponent<RectTransform>()) {
        const Fit& fit = placement.For(object);
        Vector3 corners[4];
        rect->GetWorldCorners(corners);
        std::vector<Point2> points;
        for (Vector3 corner : corners) points.push_back(fit.ToScreen(corner));
        for (const Graphic* graphic : object.GetComponents<Graphic>()) {
            if (!graphic->IsActiveAndEnabled()) continue;
            if (const auto* text = dynamic_cast<const Text*>(graphic)) {
                DrawLabel(canvas, *text, points, TextScale(fit, *rect));
            } else {
                canvas.FillConvexPolygon(points, graphic->color);
            }
        }
    }
    for (const Transform* child : object.GetTransform().Children())
        DrawTree(canvas, child->GetGameObject(), placement);
}

// The whole of `extent` in `area`, keeping its shape, centred.
std::optional<Fit> FitInto(const Bounds2& extent, Rect2 area) {
    float extentWidth = extent.maxX - extent.minX, extentHeight = extent.maxY - extent.minY;
    if (extent.empty || extentWidth <= 0.0f || extentHeight <= 0.0f) return std::nullopt;
    float scale = std::min(area.width / extentWidth, area.height / extentHeight);
    return Fit{extent.minX,
               extent.maxY,
               scale,
               scale,
               area.x + (area.width - extentWidth * scale) * 0.5f,
               area.y + (area.height - extentHeight * scale) * 0.5f};
}

// Canvas units around what a narrowed canvas shows, and between the blocks of a band.
constexpr float MARGIN = 16.0f;
// The most of a window's height that the band of side-panel blocks takes.
constexpr float MAX_BAND_SHARE = 0.45f;

bool IsDrawn(const GameObject& object) {
    for (const Graphic* graphic : object.GetComponents<Graphic>()) {
        if (graphic->IsActiveAndEnabled()) return true;
    }
    return false;
}

// What the canvas draws, left out the subtrees of `skip`.
void IncludeDrawn(const GameObject& object, const std::vector<const GameObject*>& skip,
                  Bounds2& extent) {
    if (!object.ActiveInHierarchy()) return;
    if (std::find(skip.begin(), skip.end(), &object) != skip.end()) return;
    if (const auto* rect = object.GetComponent<RectTransform>(); rect && IsDrawn(object))
        extent.Include(WorldExtent(*rect));
    for (const Transform* child : object.GetTransform().Children())
        IncludeDrawn(child->GetGameObject(), skip, extent);
}

// A window taller than wide shows a wide canvas's side panel as a band across the bottom, its
// blocks (the panel's own children, and the canvas's other panels that lie over it) set in
// columns, top to bottom and then left to right, as large as the window's width allows. Gives
// the band's height in pixels; the blocks' fits go into `placement`.
float PlaceSidePanel(const GameObject& sidebar, const RectTransform& root, float width,
                     float height, Placement& placement) {
    Bounds2 column = WorldExtent(*sidebar.GetComponent<RectTransform>());
    struct Block {
        const GameObject* object;
        Bounds2 extent;
    };
    std::vector<Block> blocks;
    auto take = [&](const GameObject& object) {
        const auto* rect = object.GetComponent<RectTransform>();
        if (!rect || !object.ActiveInHierarchy()) return;
        blocks.push_back({&object, WorldExtent(*rect)});
    };
    for (const Transform* child : sidebar.GetTransform().Children()) take(child->GetGameObject());
    for (const Transform* child : root.GetTransform().Children()) {
        const GameObject& object = child->GetGameObject();
        const auto* rect = object.GetComponent<RectTransform>();
        if (&object == &sidebar || !rect) continue;
        Bounds2 extent = WorldExtent(*rect);
        if (extent.minX >= column.minX - 0.5f && extent.maxX <= column.maxX + 0.5f) take(object);
    }
    if (blocks.empty()) return 0.0f;
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const Block& a, const Block& b) { return a.extent.maxY > b.extent.maxY; });
    float tallest = 0.0f;
    for (const Block& block : blocks)
        tallest = std::max(tallest, block.extent.maxY - block.extent.minY);
    // Columns as tall as the tallest block, in canvas units.
    struct Column {
        float width = 0.0f, height = 0.0f;
        std::vector<const Block*> blocks;
    };
    std::vector<Column> columns;
    for (const Block& block : blocks) {
        float w = block.extent.maxX - block.extent.minX, h = block.extent.maxY - block.extent.minY;
        if (columns.empty() || columns.back().height + MARGIN + h > tallest + 0.5f)
            columns.emplace_back();
        Column& into = columns.back();
        into.height += (into.blocks.empty() ? 0.0f : MARGIN) + h;
        into.width = std::max(into.width, w);
        into.blocks.push_back(&block);
    }
    float across = MARGIN;
    for (const Column& c : columns) across += c.width + MARGIN;
    float tall = tallest + 2.0f * MARGIN;
    float scale = std::min(width / across, height * MAX_BAND_SHARE / tall);
    float band = std::round(tall * scale);
    float top = height - band;
    float x = (width - across * scale) * 0.5f + MARGIN * scale;
    for (const Column& c : columns) {
        float y = top + MARGIN * scale;
        for (const Block* block : c.blocks) {
            float w = block->extent.maxX - block->extent.minX;
            float h = block->extent.maxY - block->extent.minY;
            placement.blocks.push_back(
                {block->object, Fit{block->extent.minX, block->extent.maxY, scale, scale,
                                    x + (c.width - w) * 0.5f * scale, y}});
            y += (h + MARGIN) * scale;
        }
        x += (c.width + MARGIN) * scale;
    }
    // The panel itself is the band's ground.
    float columnWidth = column.maxX - column.minX, columnHeight = column.maxY - column.minY;
    if (columnWidth > 0.0f && columnHeight > 0.0f) {
        placement.blocks.push_back({&sidebar, Fit{column.minX, column.maxY, width / columnWidth,
                                                  band / columnHeight, 0.0f, top}});
    }
    return band;
}

const GameObject* FindSidePanel(const RectTransform& root, const Bounds2& canvas) {
    for (const Transform* child : root.GetTransform().Children()) {
        const GameObject& object = child->GetGameObject();
        const auto* rect = object.GetComponent<RectTransform>();
        if (object.Name() != UiOverlay::SIDEBAR || !rect || !object.ActiveInHierarchy()) continue;
        Bounds2 extent = WorldExtent(*rect);
        bool atSide = extent.maxX >= canvas.maxX - 0.5f || extent.minX <= canvas.minX + 0.5f;
        if (atSide && extent.maxX - extent.minX < canvas.maxX - canvas.minX) return &object;
    }
    return nullptr;
}

// A canvas fits the window whole, keeping its shape. A wide canvas in a window taller than wide
// would be set too small to read that way, so there its side panel moves into a band below,
// and the rest keeps its height but is narrowed to what it shows across.
std::optional<Placement> PlacementOf(const RectTransform& root, float width, float height) {
    Bounds2 extent = WorldExtent(root);
    std::optional<Fit> whole = FitInto(extent, {0, 0, width, height});
    if (!whole) return std::nullopt;
    Placement placement;
    placement.canvas = *whole;
    bool wideCanvas = extent.maxX - extent.minX > extent.maxY - extent.minY;
    if (!wideCanvas || height <= width) return placement;
    std::vector<const GameObject*> skip;
    float band = 0.0f;
    if (const GameObject* sidebar = FindSidePanel(root, extent)) {
        band = PlaceSidePanel(*sidebar, root, width, height, placement);
        for (const auto& [block, fit] : placement.blocks) skip.push_back(block);
    }
    Bounds2 shown;
    IncludeDrawn(root.GetGameObject(), skip, shown);
    Bounds2 narrowed = extent;
    if (!shown.empty) {
        narrowed.minX = std::max(extent.minX, shown.minX - MARGIN);
        narrowed.maxX = std::min(extent.maxX, shown.maxX + MARGIN);
    }
    if (auto rest = FitInto(narrowed, {0, 0, width, height - band})) placement.canvas = *rest;
    return placement;
}

}  // namespace

void UiOverlay::Draw(Canvas& canvas, const World& world) const {
    for (GameObject* root : world.AllObjects()) {
        const RectTransform* rect = root->GetComponent<RectTransform>();
        if (!rect || !root->ActiveInHierarchy() || rect->ParentRect()) continue;
        auto placement = PlacementOf(*rect, static_cast<float>(canvas.Width()),
                                     static_cast<float>(canvas.Height()));
        if (placement) DrawTree(canvas, *root, *placement);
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
    auto placement = PlacementOf(CanvasOf(rect), windowWidth, windowHeight);
    if (!placement) return std::nullopt;
    return TextScale(placement->For(rect.GetGameObject()), rect);
}

std::optional<Rect2> UiOverlay::ScreenRect(const RectTransform& rect, float windowWidth,
                                           float windowHeight) {
    auto placement = PlacementOf(CanvasOf(rect), windowWidth, windowHeight);
    if (!placement) return std::nullopt;
    const Fit& fit = placement->For(rect.GetGameObject());
    Vector3 corners[4];
    rect.GetWorldCorners(corners);
    Bounds2 extent;
    for (Vector3 corner : corners) {
        Point2 p = fit.ToScreen(corner);
        extent.Include(p.x, p.y);
    }
    return Rect2{extent.minX, extent.minY, extent.maxX - extent.minX, extent.maxY - extent.minY};
}

}  // namespace tether

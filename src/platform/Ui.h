#pragma once
// The user-interface layer: rectangles on scene objects, layout groups driven by a layout pass,
// and the service that ties them to a world. Main thread only.
//
// A rectangle lives on the object's transform: the transform's local position is the pivot's
// place in the parent, and it stays where it is when the rectangle's own anchors, pivot or size
// change. When a parent's rectangle changes, each child keeps its anchored position (its offset
// from the anchor point in the parent), as anchoring is meant to do.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/Material.h"
#include "platform/Math.h"
#include "platform/Scene.h"
#include "platform/Vector2.h"

namespace tether {

class World;
class EventSystem;
class LayoutGroup;

struct Rect {
    float x = 0.0f;  // left edge
    float y = 0.0f;  // bottom edge
    float width = 0.0f;
    float height = 0.0f;

    Vector2 Min() const { return {x, y}; }
    Vector2 Max() const { return {x + width, y + height}; }
    Vector2 Size() const { return {width, height}; }
    Vector2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    bool operator==(const Rect&) const = default;
};

// An axis-aligned box.
struct Bounds {
    Vector3 center;
    Vector3 extents;  // half the size

    Bounds() = default;
    Bounds(Vector3 centerValue, Vector3 size) : center(centerValue), extents(size * 0.5f) {}

    Vector3 Size() const { return extents * 2.0f; }
    Vector3 Min() const { return center - extents; }
    Vector3 Max() const { return center + extents; }
    void SetMinMax(Vector3 min, Vector3 max);
    void Encapsulate(Vector3 point);
};

// Behaviours and components that want to hear when their object's rectangle changes size or
// pivot. Called only on components whose behaviour is active and enabled.
class IRectTransformDimensionsListener {
  public:
    virtual ~IRectTransformDimensionsListener() = default;
    virtual void OnRectTransformDimensionsChange() = 0;
};

class RectTransform : public Component {
  public:
    Vector2 AnchorMin() const { return _anchorMin; }
    void SetAnchorMin(Vector2 anchor);
    Vector2 AnchorMax() const { return _anchorMax; }
    void SetAnchorMax(Vector2 anchor);
    Vector2 Pivot() const { return _pivot; }
    void SetPivot(Vector2 pivot);
    // Size beyond the share of the parent that the anchors span (the whole size when the
    // anchors meet at a point).
    Vector2 SizeDelta() const { return _sizeDelta; }
    void SetSizeDelta(Vector2 sizeDelta);
    // Pivot position relative to the anchor point in the parent's rectangle.
    Vector2 AnchoredPosition() const;
    void SetAnchoredPosition(Vector2 position);

    // In local space, relative to the pivot.
    Rect GetRect() const;
    // Bottom left, top left, top right, bottom right.
    void GetLocalCorners(Vector3 (&corners)[4]) const;
    void GetWorldCorners(Vector3 (&corners)[4]) const;

    // The rectangle of the parent object, or null.
    RectTransform* ParentRect() const;

    // Increases on every change of the anchors, pivot or size (the position is the transform's,
    // with its own Transform::Version), so that a fit of rectangles can tell when to redo it.
    std::uint64_t Version() const { return _version; }

  private:
    struct Snapshot {
        RectTransform* rect;
        Vector2 anchoredPosition;
        Rect before;
    };
    void CaptureSubtree(std::vector<Snapshot>& out);
    template <class Change>
    void Modify(Change change);
    void NotifyDimensionsChanged();

    Vector2 _anchorMin{0.5f, 0.5f};
    Vector2 _anchorMax{0.5f, 0.5f};
    Vector2 _pivot{0.5f, 0.5f};
    Vector2 _sizeDelta{100.0f, 100.0f};
    std::uint64_t _version = 1;
};

// Bit flags of the rectangle properties that a layout drives.
enum DrivenTransformProperties : std::uint32_t {
    DRIVEN_NONE = 0,
    DRIVEN_ANCHORED_POSITION_X = 1u << 1,
    DRIVEN_ANCHORED_POSITION_Y = 1u << 2,
    DRIVEN_ANCHOR_MIN_X = 1u << 8,
    DRIVEN_ANCHOR_MIN_Y = 1u << 9,
    DRIVEN_ANCHOR_MAX_X = 1u << 10,
    DRIVEN_ANCHOR_MAX_Y = 1u << 11,
    DRIVEN_SIZE_DELTA_X = 1u << 12,
    DRIVEN_SIZE_DELTA_Y = 1u << 13,
    DRIVEN_PIVOT_X = 1u << 14,
    DRIVEN_PIVOT_Y = 1u << 15,
    DRIVEN_ANCHORED_POSITION = DRIVEN_ANCHORED_POSITION_X | DRIVEN_ANCHORED_POSITION_Y,
    DRIVEN_ANCHORS =
        DRIVEN_ANCHOR_MIN_X | DRIVEN_ANCHOR_MIN_Y | DRIVEN_ANCHOR_MAX_X | DRIVEN_ANCHOR_MAX_Y,
    DRIVEN_PIVOT = DRIVEN_PIVOT_X | DRIVEN_PIVOT_Y,
};

// Records which rectangle properties a layout drives, for the editor and the drawing code.
// It only keeps the record; it never reads or writes the rectangles it names.
class DrivenRectTransformTracker {
  public:
    struct Entry {
        const Component* driver;
        const RectTransform* rect;
        std::uint32_t properties;
    };
    void Add(const Component& driver, const RectTransform& rect, std::uint32_t properties);
    void Clear() { _entries.clear(); }
    const std::vector<Entry>& Entries() const { return _entries; }
    // Properties of rect driven by any entry.
    std::uint32_t DrivenProperties(const RectTransform& rect) const;

  private:
    std::vector<Entry> _entries;
};

// Base of layouts that arrange their object's children. The layout pass asks every dirty group
// for its horizontal, then vertical input, and tells it to set the horizontal, then vertical
// layout.
class LayoutGroup : public Behaviour, public IRectTransformDimensionsListener {
  public:
    virtual void CalculateLayoutInputHorizontal();
    virtual void CalculateLayoutInputVertical() {}
    virtual void SetLayoutHorizontal() {}
    virtual void SetLayoutVertical() {}

    void OnEnable() override;
    void OnDisable() override;
    void OnDetached() override;
    void OnRectTransformDimensionsChange() override { SetDirty(); }

    // Asks the layout pass to rebuild this group.
    void SetDirty();
    RectTransform* GetRectTransform() const { return GetComponent<RectTransform>(); }
    // Active children with a rectangle, as of the last horizontal input pass.
    const std::vector<RectTransform*>& RectChildren() const { return _rectChildren; }
    const DrivenRectTransformTracker& Tracker() const { return tracker; }

  protected:
    DrivenRectTransformTracker tracker;

  private:
    std::vector<RectTransform*> _rectChildren;
};

namespace rect_transform_utility {
// The box spanned by the world corners of rects in root's local space, starting from the
// largest finite float bounds; the corners of each rectangle pass through corners. A zero box
// at the origin when rects is empty.
Bounds CalculateRelativeBounds(const Transform& root, std::span<const RectTransform* const> rects,
                               Vector3 (&corners)[4]);
// The box that the rectangles of child and of its active descendants occupy in root's local
// space; a zero box at the origin when there is none.
Bounds CalculateRelativeRectTransformBounds(const Transform& root, const Transform& child);
inline Bounds CalculateRelativeRectTransformBounds(const Transform& trans) {
    return CalculateRelativeRectTransformBounds(trans, trans);
}
}  // namespace rect_transform_utility

// The world's user-interface service: the layout pass, the shaders, and the event systems in
// the order they were enabled. Made by the host (see engine/ui/UiHost.h) and reached with
// the world's services (Services.h).
class UiSystem {
  public:
    virtual ~UiSystem() = default;

    virtual void MarkLayoutForRebuild(LayoutGroup& group) = 0;
    virtual void ForgetLayout(LayoutGroup& group) = 0;
    // The layout pass; the host runs it once a frame, after every late step.
    virtual void RebuildLayout() = 0;
    virtual std::int64_t LayoutPasses() const = 0;

    virtual ShaderRegistry& Shaders() = 0;

    virtual void AddEventSystem(EventSystem& system) = 0;
    virtual void RemoveEventSystem(EventSystem& system) = 0;
    // The first enabled event system, or the one last made current; null when none is enabled.
    virtual EventSystem* CurrentEventSystem() const = 0;
    virtual void SetCurrentEventSystem(EventSystem& system) = 0;
};

}  // namespace tether

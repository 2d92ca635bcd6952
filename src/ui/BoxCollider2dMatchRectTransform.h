#pragma once
// Keeps the 2D box collider on the same object as large as the object's rectangle (or, with
// include-children, the rectangles of the object and its active descendants) plus a margin.
// With include-children it re-fits in a frame only when a rectangle, a pose, an activation or
// the make-up of the subtree changed since the last fit: the fit would come out the same.

#include "platform/ComponentRegistry.h"
#include "platform/Physics2D.h"
#include "platform/Ui.h"

namespace tether {

class BoxCollider2dMatchRectTransform : public Behaviour, public IRectTransformDimensionsListener {
  public:
    bool IncludeChildren() const { return _includeChildren; }
    // Re-fits at once when the value changes.
    void SetIncludeChildren(bool includeChildren);
    Vector2 Margin() const { return _margin; }
    // Re-fits at once unless the new margin is approximately the stored one.
    void SetMargin(Vector2 margin);

    void Start() override { MatchSize(); }
    void Update() override;
    // What happened while off is not seen: the first frame back fits anew.
    void OnDisable() override { _seen.clear(); }
    void OnRectTransformDimensionsChange() override { MatchSize(); }

    void MatchSize();
    // The box that child's own rectangle occupies in root's local space.
    Bounds CalculateRelativeRectTransformBounds(const Transform& root, const Transform& child);

    Bounds bounds;  // last fitted box, local space
    Vector2 _size;  // width and height of bounds, before the margin
    Vector3 s_Corners[4];

  private:
    friend void RegisterUiComponents(ComponentRegistry& registry);

    // What the last per-frame fit saw of one object of the subtree, in walk order.
    struct Seen {
        Ref<GameObject> object;
        std::uint64_t transformVersion = 0;
        Ref<RectTransform> rect;
        std::uint64_t rectVersion = 0;
        bool active = false;
    };
    // Compares the subtree with what was seen, depth first as the fit walks it, and records it.
    bool SubtreeChanged();
    void See(const Transform& transform, std::size_t& index, bool& changed);

    bool _includeChildren = false;
    Vector2 _margin;  // added to the fitted width and height
    Ref<BoxCollider2D> _bc2d;
    Ref<RectTransform> _rt;
    std::vector<Seen> _seen;
};

}  // namespace tether

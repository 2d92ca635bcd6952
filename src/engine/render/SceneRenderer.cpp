/*
 * Paints a world onto a canvas back to front: background, ordinary looks, tether points, lines,
 * named markers, body, then overlays. The first pass also collects the opaque boxes, which
 * DrawMarker needs later to leave out markers buried in them. The static queries that measure and
 * list the scene use the same look and marker tests as the drawing. Nothing is kept between frames
 * except the public style and overlays.
 */
#include "engine/render/SceneRenderer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/Render.h"

namespace tether {

namespace {

const char* const TETHER_POINTS_TAG = "Tether Points";
// Draw goes through these names in order, so a later one is painted over an earlier one.
const char* const MARKER_NAMES[] = {"Anchor", "IndicatorSphere", "Indicator"};

// Markers stay visible however far the view is zoomed out.
constexpr float MIN_MARKER_PIXELS = 3.0f;

// A disabled look counts as none, so a marker or the body then falls back to its shape from the
// style.
const Renderer* LookOf(const GameObject& object) {
    const Renderer* look = object.GetComponent<Renderer>();
    return look && look->enabled ? look : nullptr;
}

// Names must match exactly, while a tether point may have any name as long as it carries the tag.
bool IsMarker(const GameObject& object) {
    for (const char* name : MARKER_NAMES) {
        if (object.Name() == name) return true;
    }
    return object.CompareTag(TETHER_POINTS_TAG);
}

// The angle in radians, anticlockwise from the world's x axis: a right vector of (0, 1) gives a
// quarter turn.
float TurnAboutZ(const Transform& transform) {
    Vector3 right = transform.Right();
    return std::atan2(right.y, right.x);
}

// Local corners of a box look, or the centre and radius of a sphere look, in world space.
std::vector<Vector3> BoxCorners(const Transform& transform, Vector3 size) {
    // The corners lie in the box's middle plane and run round its outline in order, as
    // FillConvexPolygon needs. The box's depth plays no part.
    float hx = size.x * 0.5f, hy = size.y * 0.5f;
    return {transform.TransformPoint({-hx, -hy, 0}), transform.TransformPoint({hx, -hy, 0}),
            transform.TransformPoint({hx, hy, 0}), transform.TransformPoint({-hx, hy, 0})};
}

// size.x is the diameter and the larger of the x and y scales applies, so an unevenly scaled
// sphere still draws as a circle. The scale's sign is dropped for mirrored objects: size 1 at
// scale (2, -3) gives radius 1.5.
float SphereRadius(const Transform& transform, Vector3 size) {
    Vector3 scale = transform.LossyScale();
    return size.x * 0.5f * std::max(std::fabs(scale.x), std::fabs(scale.y));
}

// The box is aligned to the axes, so a turned look gets a larger one: a unit square at 45 degrees
// measures about 1.41 each way.
Bounds2 BoundsOf(const Transform& transform, const Renderer& look) {
    Bounds2 bounds;
    if (look.shape == "sphere") {
        Vector3 c = transform.Position();
        float r = SphereRadius(transform, look.size);
        bounds.Include(c.x - r, c.y - r);
        bounds.Include(c.x + r, c.y + r);
    } else {
        for (Vector3 corner : BoxCorners(transform, look.size)) bounds.Include(corner.x, corner.y);
    }
    return bounds;
}

// Inside an opaque box look in all three dimensions: a marker parked there (the game parks
// one inside the start platform) is out of sight, as it would be in the game's own view.
bool HiddenInside(Vector3 point, const std::vector<const GameObject*>& solids) {
    for (const GameObject* solid : solids) {
        // Not tested for null: Draw puts only objects with an enabled look into solids.
        const Renderer* look = solid->GetComponent<Renderer>();
        // In the solid's own space its turn and scale drop out, and the plain look size can be
        // compared. A point exactly on a face is not hidden, and a look without depth hides
        // nothing.
        Vector3 local = solid->GetTransform().InverseTransformPoint(point);
        if (std::fabs(local.x) < look->size.x * 0.5f && std::fabs(local.y) < look->size.y * 0.5f &&
            std::fabs(local.z) < look->size.z * 0.5f)
            return true;
    }
    return false;
}

}  // namespace

// A world may have no such object, so callers must allow for null.
GameObject* SceneRenderer::FindBody(const World& world) {
    auto tagged = world.FindGameObjectsWithTag("Player");
    if (!tagged.empty()) return tagged.front();
    return world.Find("Player");
}

std::string SceneRenderer::TraceStateOf(const GameObject& body) {
    for (const auto& component : body.Components()) {
        if (auto* behaviour = dynamic_cast<const Behaviour*>(component.get())) {
            std::string state = behaviour->TraceState();
            // An empty word means this behaviour has no state to give, so the search goes on to
            // the next one.
            if (!state.empty()) return state;
        }
    }
    return {};
}

// SnapshotRecorder::DrawNames treats each entry both as a name to place and as an area that other
// names must keep off, so a change to this filter also moves labels.
std::vector<SceneRenderer::Look> SceneRenderer::Looks(const World& world) {
    std::vector<Look> looks;
    GameObject* body = FindBody(world);
    for (GameObject* object : world.AllObjects()) {
        if (object == body || !object->ActiveInHierarchy() || IsMarker(*object)) continue;
        if (const Renderer* look = LookOf(*object))
            looks.push_back({object->Name(), BoundsOf(object->GetTransform(), *look)});
    }
    return looks;
}

Bounds2 SceneRenderer::LevelBounds(const World& world) {
    Bounds2 bounds;
    for (GameObject* object : world.AllObjects()) {
        if (!object->ActiveInHierarchy()) continue;
        const Transform& transform = object->GetTransform();
        if (const Renderer* look = LookOf(*object)) {
            bounds.Include(BoundsOf(transform, *look));
        } else if (IsMarker(*object)) {
            // A marker without a look adds only its centre, because its drawn size depends on the
            // zoom, which is not known here.
            Vector3 c = transform.Position();
            bounds.Include(c.x, c.y);
        }
    }
    // The body's position counts even while it is inactive, when Draw leaves it out.
    if (GameObject* body = FindBody(world)) {
        Vector3 c = body->GetTransform().Position();
        bounds.Include(c.x, c.y);
    }
    return bounds;
}

void SceneRenderer::Draw(const World& world, Canvas& canvas, const View2D& view) const {
    const Rect2& area = view.Viewport();
    // Fills only the viewport, so what the caller has drawn elsewhere on the canvas stays.
    canvas.FillRect(area.x, area.y, area.width, area.height, style.background);
    GameObject* body = FindBody(world);
    std::vector<GameObject*> objects = world.AllObjects();
    std::erase_if(objects, [](GameObject* o) { return !o->ActiveInHierarchy(); });

    // Floor, props and goal first, so that what moves is drawn over them.
    std::vector<const GameObject*> solids;
    for (GameObject* object : objects) {
        if (object == body || IsMarker(*object)) continue;
        if (const Renderer* look = LookOf(*object)) {
            DrawLook(*object, canvas, view);
            // Translucent boxes and spheres are left out, so a marker inside one is still drawn.
            if (look->shape != "sphere" && look->color.a >= 1.0f) solids.push_back(object);
        }
    }
    for (GameObject* object : objects) {
        // Tether points come before the lines, so that a line ending at one is drawn over it.
        if (object != body && object->CompareTag(TETHER_POINTS_TAG))
            DrawMarker(*object, canvas, view, solids);
    }
    for (GameObject* object : objects) {
        for (LineRenderer* line : object->GetComponents<LineRenderer>()) {
            if (!line->enabled || line->PositionCount() < 2) continue;
            std::vector<Point2> points;
            for (int i = 0; i < line->PositionCount(); ++i)
                points.push_back(view.ToScreen(line->GetPosition(i)));
            // A line keeps a width of at least 1.5 pixels when zoomed far out.
            canvas.DrawPolyline(points, std::max(view.ToPixels(line->width), 1.5f), line->color);
        }
    }
    // Looping over names on the outside makes the stacking independent of the objects' order in
    // the world. A tagged object is skipped, since it was already drawn as a tether point.
    for (const char* name : MARKER_NAMES) {
        for (GameObject* object : objects) {
            if (object != body && object->Name() == name &&
                !object->CompareTag(TETHER_POINTS_TAG)) {
                DrawMarker(*object, canvas, view, solids);
            }
        }
    }
    if (body && body->ActiveInHierarchy()) DrawBody(*body, canvas, view);
    // Overlays run last, in list order, so each paints over the world and the overlays before it.
    for (const Overlay& overlay : overlays) overlay(canvas, world);
}

void SceneRenderer::DrawLook(const GameObject& object, Canvas& canvas, const View2D& view) const {
    // The object must have an enabled look: both callers test LookOf first or come from a branch
    // that did.
    const Renderer* look = LookOf(object);
    const Transform& transform = object.GetTransform();
    if (look->shape == "sphere") {
        // At 20 pixels a unit, a sphere of radius 0.05 would be 1 pixel and is raised to 3. Boxes
        // have no such minimum.
        float radius =
            std::max(view.ToPixels(SphereRadius(transform, look->size)), MIN_MARKER_PIXELS);
        canvas.FillCircle(view.ToScreen(transform.Position()), radius, look->color);
        return;
    }
    std::vector<Point2> corners;
    for (Vector3 corner : BoxCorners(transform, look->size))
        corners.push_back(view.ToScreen(corner));
    canvas.FillConvexPolygon(corners, look->color);
}

void SceneRenderer::DrawMarker(const GameObject& object, Canvas& canvas, const View2D& view,
                               const std::vector<const GameObject*>& solids) const {
    // Only the marker's centre is tested, so one that merely overlaps a solid is drawn whole.
    if (HiddenInside(object.GetTransform().Position(), solids)) return;
    if (LookOf(object)) {
        DrawLook(object, canvas, view);
        return;
    }
    Point2 at = view.ToScreen(object.GetTransform().Position());
    // At least 6 pixels: 0.3 units at 10 pixels a unit would be 3. The shapes below take fractions
    // of this, so the anchor's radius can still go down to 1.8.
    float size = std::max(view.ToPixels(style.markerSize), 2.0f * MIN_MARKER_PIXELS);
    if (object.CompareTag(TETHER_POINTS_TAG)) {
        float radius = std::max(view.ToPixels(style.tetherPointRadius), MIN_MARKER_PIXELS);
        canvas.FillCircle(at, radius, style.tetherPoint);
        canvas.StrokeCircle(at, radius, std::max(radius * 0.15f, 1.0f), style.outline);
    } else if (object.Name() == "Anchor") {
        canvas.FillCircle(at, size * 0.3f, style.anchor);
    } else if (object.Name() == "Indicator") {
        // Points down at the tether point it hovers over.
        canvas.FillConvexPolygon({{at.x - size * 0.5f, at.y - size * 0.6f},
                                  {at.x + size * 0.5f, at.y - size * 0.6f},
                                  {at.x, at.y + size * 0.4f}},
                                 style.indicator);
    } else {
        // What is left here is IndicatorSphere, as Draw passes only tagged objects and the listed
        // names.
        canvas.FillCircle(at, size * 0.5f, style.indicatorSphere);
    }
}

void SceneRenderer::DrawBody(const GameObject& body, Canvas& canvas, const View2D& view) const {
    const Transform& transform = body.GetTransform();
    float radius = view.ToPixels(style.bodyRadius);
    if (const Renderer* look = LookOf(body)) {
        DrawLook(body, canvas, view);
        radius =
            view.ToPixels(look->shape == "sphere" ? SphereRadius(transform, look->size)
                                                  : 0.5f * std::max(look->size.x, look->size.y));
    } else {
        canvas.FillCircle(view.ToScreen(transform.Position()), std::max(radius, MIN_MARKER_PIXELS),
                          style.body);
    }
    // Repeated here because DrawLook and the fallback circle apply the minimum only to what they
    // draw, and the tick must still reach past that circle.
    radius = std::max(radius, MIN_MARKER_PIXELS);
    // The tick shows the turn the controller gives the body: along the velocity when free,
    // square to the tether when swinging.
    Point2 center = view.ToScreen(transform.Position());
    float angle = TurnAboutZ(transform);
    // The tip lies 30 percent beyond the radius: 13 pixels out for a radius of 10. The sine is
    // subtracted because canvas y runs down, so a quarter turn points up on screen.
    Point2 tip{center.x + std::cos(angle) * radius * 1.3f,
               center.y - std::sin(angle) * radius * 1.3f};
    // The wide stroke goes first and the thin one over its middle, 3.6 and 1.2 pixels at radius
    // 20; in the other order the wide one would cover the thin.
    canvas.DrawLine(center, tip, std::max(radius * 0.18f, 1.5f), style.orientation);
    canvas.DrawLine(center, tip, std::max(radius * 0.06f, 1.0f), style.outline);
}

}  // namespace tether

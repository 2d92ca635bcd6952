#pragma once
// Draws a world in 2D: every object's Renderer look, the tether points, the anchor, both
// markers, the lines, and the body with a tick along its local x axis. The window and the
// snapshots both draw through this, so they show the same picture. Main thread only.

#include <functional>
#include <string>
#include <vector>

#include "engine/render/Canvas.h"
#include "engine/render/View2D.h"
#include "platform/World.h"

namespace tether {

// Looks for what the scene gives no Renderer.
struct SceneStyle {
    Color background{0.93f, 0.95f, 0.97f, 1.0f};
    Color tetherPoint{0.96f, 0.72f, 0.10f, 1.0f};
    Color anchor{0.25f, 0.25f, 0.30f, 1.0f};
    Color indicator{0.86f, 0.20f, 0.18f, 1.0f};
    Color indicatorSphere{0.98f, 0.55f, 0.15f, 0.9f};
    Color body{0.18f, 0.42f, 0.85f, 1.0f};
    Color orientation{1.0f, 1.0f, 1.0f, 1.0f};
    Color outline{0.10f, 0.10f, 0.12f, 0.6f};
    float tetherPointRadius = 0.3f;  // world units
    float markerSize = 0.3f;         // world units
    float bodyRadius = 0.5f;         // world units
};

class SceneRenderer {
  public:
    // Drawn after the world, in canvas pixels: the user interface and other screens hook in here.
    using Overlay = std::function<void(Canvas&, const World&)>;

    SceneStyle style;
    std::vector<Overlay> overlays;

    void Draw(const World& world, Canvas& canvas, const View2D& view) const;

    // An object drawn from a look of its own that is neither a marker nor the body: a platform,
    // a prop, the goal.
    struct Look {
        std::string name;
        Bounds2 bounds;  // world units
    };
    static std::vector<Look> Looks(const World& world);

    // The extent of everything drawn in the world (looks, points, markers, lines).
    static Bounds2 LevelBounds(const World& world);
    // The object the player steers: the first tagged "Player", else the first named "Player".
    static GameObject* FindBody(const World& world);
    // The first state word a behaviour of the body gives for traces ("free", "hooked"...), or
    // empty.
    static std::string TraceStateOf(const GameObject& body);

  private:
    void DrawLook(const GameObject& object, Canvas& canvas, const View2D& view) const;
    void DrawMarker(const GameObject& object, Canvas& canvas, const View2D& view,
                    const std::vector<const GameObject*>& solids) const;
    void DrawBody(const GameObject& body, Canvas& canvas, const View2D& view) const;
};

}  // namespace tether

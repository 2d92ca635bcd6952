#pragma once
// What a frame of `tether play` shows: the world in the playfield, the user interface over the
// window and the heads-up display over the playfield. A user-interface panel named "Sidebar" at
// a side of the scene's canvas (or, in a window taller than wide, the band the interface makes
// of it across the bottom) is kept out of the playfield: the world is drawn beside it, so menus
// on it never cover the level. Main thread only.

#include "GameHud.h"
#include "analytics/front/Notification.h"
#include "engine/render/Canvas.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/UiOverlay.h"
#include "platform/World.h"

namespace tether {

class PlayScreen {
  public:
    static constexpr const char* SIDEBAR = UiOverlay::SIDEBAR;

    // Listens to the analytics client's game notifications while it lives (make it after the
    // host has started).
    PlayScreen();
    ~PlayScreen();
    PlayScreen(const PlayScreen&) = delete;
    PlayScreen& operator=(const PlayScreen&) = delete;

    // Call after every frame.
    void Observe(const World& world) { _hud.Observe(world); }
    void Draw(const World& world, Canvas& canvas, bool showUi, bool paused) const;
    // The part of the window the world is drawn in.
    static Rect2 Playfield(const World& world, float width, float height, bool showUi);

    const GameHud& Hud() const { return _hud; }
    const SceneRenderer& Renderer() const { return _renderer; }

  private:
    SceneRenderer _renderer;
    UiOverlay _ui;
    GameHud _hud;
    SubscriptionId _started = 0;
    SubscriptionId _finished = 0;
};

}  // namespace tether

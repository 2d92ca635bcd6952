#include "PlayScreen.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "analytics/front/AnalyticsManager.h"
#include "platform/Ui.h"
#include "platform/UiGraphics.h"

namespace tether {

namespace {

const Color PAUSE_SHADE{0, 0, 0, 0.35f};
// The least width to height of the world shown, whatever the window's shape.
constexpr float MIN_VIEW_ASPECT = 1.2f;

enum class Side { Left, Right, Below };

struct Sidebar {
    Rect2 rect;  // window pixels
    Color color{0, 0, 0, 0};
    Side side = Side::Right;
};

std::optional<Sidebar> FindSidebar(const World& world, float width, float height) {
    GameObject* object = world.Find(PlayScreen::SIDEBAR);
    if (!object || !object->ActiveInHierarchy()) return std::nullopt;
    const auto* rect = object->GetComponent<RectTransform>();
    if (!rect) return std::nullopt;
    auto screen = UiOverlay::ScreenRect(*rect, width, height);
    if (!screen || screen->width <= 0.0f || screen->height <= 0.0f) return std::nullopt;
    Sidebar sidebar;
    sidebar.rect = *screen;
    if (screen->width >= width - 0.5f) {
        // Across the whole window: the band a tall window makes of it.
        if (screen->y <= 0.5f) return std::nullopt;
        sidebar.side = Side::Below;
    } else {
        sidebar.side = screen->x + screen->width * 0.5f > width * 0.5f ? Side::Right : Side::Left;
    }
    if (const auto* image = object->GetComponent<Image>(); image && image->IsActiveAndEnabled())
        sidebar.color = image->color;
    return sidebar;
}

Rect2 PlayfieldBeside(const std::optional<Sidebar>& sidebar, float width, float height) {
    if (!sidebar) return {0, 0, width, height};
    switch (sidebar->side) {
        case Side::Right:
            return {0, 0, std::round(sidebar->rect.x), height};
        case Side::Below:
            return {0, 0, width, std::round(sidebar->rect.y)};
        case Side::Left:
            break;
    }
    float edge = std::round(sidebar->rect.x + sidebar->rect.width);
    return {edge, 0, width - edge, height};
}

}  // namespace

PlayScreen::PlayScreen() {
    _started = AnalyticsManager::OnGameStartedEvent().Subscribe(
        [this](const std::string& level, const EventProperties&) { _hud.GameStarted(level); });
    _finished = AnalyticsManager::OnGameFinishedEvent().Subscribe(
        [this](bool completed, float score, const std::string&, const EventProperties&) {
            _hud.GameFinished(completed, score);
        });
}

PlayScreen::~PlayScreen() {
    AnalyticsManager::OnGameStartedEvent().Unsubscribe(_started);
    AnalyticsManager::OnGameFinishedEvent().Unsubscribe(_finished);
}

Rect2 PlayScreen::Playfield(const World& world, float width, float height, bool showUi) {
    if (!showUi) return {0, 0, width, height};
    return PlayfieldBeside(FindSidebar(world, width, height), width, height);
}

void PlayScreen::Draw(const World& world, Canvas& canvas, bool showUi, bool paused) const {
    auto width = static_cast<float>(canvas.Width()), height = static_cast<float>(canvas.Height());
    // Looked up once a frame: finding it walks the scene by name.
    std::optional<Sidebar> sidebar = showUi ? FindSidebar(world, width, height) : std::nullopt;
    Rect2 playfield = PlayfieldBeside(sidebar, width, height);
    // The heads-up display has a band of its own at the top, so that it never covers the world.
    Rect2 worldArea = playfield;
    GameHud::Layout hudLayout;
    if (showUi) {
        hudLayout = _hud.LayOut(playfield);
        float band = std::min(hudLayout.height, playfield.height * 0.5f);
        worldArea.y += band;
        worldArea.height -= band;
    }
    canvas.Clear(_renderer.style.background);
    // The level's bounds walk the whole scene, so they are taken only when no camera shows it.
    // A tall narrow window (a phone held upright) still shows the tether points ahead.
    std::optional<View2D> view = View2D::OfCamera(world, worldArea, MIN_VIEW_ASPECT);
    _renderer.Draw(world, canvas,
                   view ? *view : View2D::Fit(SceneRenderer::LevelBounds(world), worldArea));
    if (paused)
        canvas.FillRect(playfield.x, playfield.y, playfield.width, playfield.height, PAUSE_SHADE);
    if (showUi) {
        // Under the interface, which may cover the game (the diagnostics screen does).
        _hud.Draw(canvas, hudLayout, playfield, worldArea);
        // The whole column beside the playfield (or band below it), past the canvas's edges
        // too; the world drawn past the playfield's edge goes under it.
        if (sidebar) {
            Color color = sidebar->color;
            color.a = 1.0f;
            if (sidebar->side == Side::Below) {
                canvas.FillRect(0, playfield.height, width, height - playfield.height, color);
            } else {
                float x = sidebar->side == Side::Right ? playfield.width : 0.0f;
                canvas.FillRect(x, 0, width - playfield.width, height, color);
            }
        }
        _ui.Draw(canvas, world);
    }
    // The scene's own pause panel says it while the interface shows.
    if (paused && !showUi) {
        const char* text = "Paused";
        float size = std::clamp(std::round(playfield.height * 0.07f), 20.0f, 48.0f);
        canvas.DrawText(
            text,
            playfield.x +
                (playfield.width - Canvas::TextWidth(text, size, FontWeight::Bold)) * 0.5f,
            std::round(playfield.y + (playfield.height - Canvas::CapHeight(size)) * 0.5f), size,
            {1, 1, 1, 1}, FontWeight::Bold);
    }
}

}  // namespace tether

/*
 * Keeps the figures of the current game and draws them as a band of captioned cells, with a banner
 * once the game has finished. Start and finish reports set the game's state, and Observe fills in
 * time, hooks and distance from the world after each frame. LayOut turns that state into measured
 * cells without drawing, and Draw paints them, so a layout has to be made from the same area and
 * after the latest changes.
 */
#include "GameHud.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "engine/render/SceneRenderer.h"

namespace tether {

namespace {

const Color BAND{0.08f, 0.09f, 0.13f, 0.86f};
const Color CAPTION{0.70f, 0.74f, 0.84f, 1};
const Color VALUE{1, 1, 1, 1};
const Color DIVIDER{1, 1, 1, 0.18f};
const Color COMPLETED{0.45f, 0.90f, 0.50f, 1};
const Color FAILED{1.0f, 0.50f, 0.45f, 1};

// "level_1" reads as "Level 1".
std::string Shown(std::string text) {
    std::replace(text.begin(), text.end(), '_', ' ');
    // An empty name has no first character to raise. The cast to unsigned char matters because
    // toupper is undefined for negative values, which bytes outside ASCII can be.
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

}  // namespace

GameHud::Layout GameHud::LayOut(Rect2 area) const {
    Layout layout;
    std::vector<std::pair<std::string, std::string>> texts{
        {"Level", Shown(_game.level)},
        {"Game", std::to_string(_game.number)},
        {"Time", FormatNumber("%.1f s", _game.seconds)},
        {"Hooks", std::to_string(_game.hooks)},
        // A scene without a body (a menu) has no furthest x.
        {"Furthest x", _seenBody ? FormatNumber("%.1f m", _game.furthestX) : "\u2013"},
    };
    if (_game.finished) texts.push_back({"Score", FormatNumber("%.0f", _game.score)});

    // Sized by the playfield's height, never below what reads on a phone (whose playfield is
    // short, under the interface's band); smaller (down to a floor) where one row would not fit
    // the width, and in more rows below that.
    const float preferred = std::clamp(std::round(area.height / 36.0f), 18.0f, 22.0f);
    // An area 720 high prefers 20 and may shrink to 16; at the preferred 18, the floor is 14.
    const float smallest = std::max(14.0f, std::round(preferred * 0.8f));
    // Reads the sizes in layout by reference, so they must be set before each call; the loop below
    // measures again at every size it tries.
    auto cellWidth = [&](const std::pair<std::string, std::string>& text) {
        return std::round(
            std::max(Canvas::TextWidth(text.first, layout.captionSize),
                     Canvas::TextWidth(text.second, layout.valueSize, FontWeight::Bold)) +
            2 * layout.padding);
    };
    // Leaves layout holding the first size whose cells fit one row, or the last one tried, which
    // the wrapping below then spreads over rows.
    for (float size = preferred;; size -= 1) {
        layout.valueSize = size;
        layout.captionSize = std::round(size * 0.62f);
        layout.padding = std::round(size * 0.7f);
        float width = 0;
        for (const auto& text : texts) width += cellWidth(text);
        if (width <= area.width || size <= smallest) break;
    }
    layout.inset = std::round(layout.valueSize * 0.5f);
    layout.rowHeight =
        std::round(layout.inset + Canvas::CapHeight(layout.captionSize) + 0.45f * layout.valueSize +
                   Canvas::CapHeight(layout.valueSize) + layout.inset);
    float x = area.x, y = area.y;
    for (const auto& text : texts) {
        float width = cellWidth(text);
        // The first cell of a row never wraps, so one wider than the whole area cannot leave an
        // empty row above it.
        if (x > area.x && x + width > area.x + area.width) {
            x = area.x;
            y += layout.rowHeight;
        }
        layout.cells.push_back({text.first, text.second, x, y, width});
        x += width;
    }
    layout.height = y + layout.rowHeight - area.y;
    return layout;
}

void GameHud::GameStarted(const std::string& level) {
    StartGame(level, ++_gamesReported);
    _reportedSinceObserve = true;
}

void GameHud::GameFinished(bool completed, float score) {
    _game.finished = true;
    _game.completed = completed;
    _game.score = score;
}

// Clearing the last state makes a body that is already hooked count as a first hook, and the fresh
// startedAt of -1 lets the next Observe set the start time.
void GameHud::StartGame(const std::string& level, int number) {
    _game = Game{};
    _game.level = level;
    _game.number = number;
    _seenBody = false;
    _lastState.clear();
}

void GameHud::Observe(const World& world) {
    double now = world.GetTime().time;
    // A scene whose flow names no game (or none yet) is a game of its own from its load; the
    // flow's own report, when it comes, takes the same number.
    if (world.ActiveSceneName() != _sceneName) {
        _sceneName = world.ActiveSceneName();
        // With no reports yet this game is number 1, and the first GameStarted then also gives 1.
        // A report since the last Observe has already started the game, so it is not reset here.
        if (!_reportedSinceObserve) StartGame(_sceneName, _gamesReported + 1);
    }
    _reportedSinceObserve = false;
    if (_game.startedAt < 0.0) _game.startedAt = now;
    if (!_game.finished) _game.seconds = std::max(0.0, now - _game.startedAt);

    GameObject* body = SceneRenderer::FindBody(world);
    if (!body || _game.finished) return;
    float x = body->GetTransform().Position().x;
    // The first position is taken as it is: a body starting at -3 shows -3, where a maximum with
    // the initial 0 would hide it.
    _game.furthestX = _seenBody ? std::max(_game.furthestX, x) : x;
    _seenBody = true;
    std::string state = SceneRenderer::TraceStateOf(*body);
    // Counts only the change into "hooked", so a hook held for many frames adds one.
    if (state == "hooked" && _lastState != "hooked") ++_game.hooks;
    _lastState = state;
}

void GameHud::Draw(Canvas& canvas, const Layout& layout, Rect2 area, Rect2 world) const {
    canvas.FillRect(area.x, area.y, area.width, layout.height, BAND);
    for (std::size_t i = 0; i < layout.cells.size(); ++i) {
        const Layout::Cell& cell = layout.cells[i];
        // The first cell of each row has no divider on its left.
        if (i > 0 && cell.x > area.x) {
            canvas.FillRect(cell.x, cell.y + layout.inset, 1, layout.rowHeight - 2 * layout.inset,
                            DIVIDER);
        }
        float captionTop = cell.y + layout.inset;
        float valueTop =
            captionTop + Canvas::CapHeight(layout.captionSize) + 0.45f * layout.valueSize;
        canvas.DrawText(cell.caption, cell.x + layout.padding, captionTop, layout.captionSize,
                        CAPTION);
        canvas.DrawText(cell.value, cell.x + layout.padding, valueTop, layout.valueSize, VALUE,
                        FontWeight::Bold);
    }

    if (!_game.finished) return;
    std::string outcome = _game.completed ? "Completed" : "Game over";
    std::string score = "Score " + FormatNumber("%.0f", _game.score);
    const float margin = 10;
    float size = std::clamp(std::round(world.height * 0.08f), 24.0f, 56.0f);
    // Shrinks the outcome until it fits between the margins with half its size spare on each side,
    // but not below 16.
    while (size > 16 &&
           Canvas::TextWidth(outcome, size, FontWeight::Bold) + size > world.width - 2 * margin)
        size -= 1;
    float scoreSize = std::round(size * 0.5f);
    float bannerWidth = std::round(std::max(Canvas::TextWidth(outcome, size, FontWeight::Bold),
                                            Canvas::TextWidth(score, scoreSize)) +
                                   1.4f * size);
    float gap = std::round(size * 0.4f);
    float bannerHeight =
        std::round(gap + Canvas::CapHeight(size) + gap + Canvas::CapHeight(scoreSize) + gap);
    float bannerLeft = std::round(world.x + (world.width - bannerWidth) * 0.5f);
    float bannerTop = std::round(world.y + world.height * 0.3f);
    canvas.FillRect(bannerLeft, bannerTop, bannerWidth, bannerHeight, BAND);
    canvas.DrawText(
        outcome,
        bannerLeft + (bannerWidth - Canvas::TextWidth(outcome, size, FontWeight::Bold)) * 0.5f,
        bannerTop + gap, size, _game.completed ? COMPLETED : FAILED, FontWeight::Bold);
    canvas.DrawText(score, bannerLeft + (bannerWidth - Canvas::TextWidth(score, scoreSize)) * 0.5f,
                    bannerTop + gap + Canvas::CapHeight(size) + gap, scoreSize, VALUE);
}

}  // namespace tether

#include "GameHud.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "engine/render/SceneRenderer.h"

namespace tether {

namespace {

const Color PANEL{0.08f, 0.09f, 0.13f, 0.78f};
const Color CAPTION{0.66f, 0.70f, 0.80f, 1};
const Color VALUE{1, 1, 1, 1};
const Color DIVIDER{1, 1, 1, 0.18f};
const Color COMPLETED{0.45f, 0.90f, 0.50f, 1};
const Color FAILED{1.0f, 0.50f, 0.45f, 1};

// "level_1" reads as "LEVEL 1".
std::string Shown(std::string text) {
    std::replace(text.begin(), text.end(), '_', ' ');
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

void GameHud::GameStarted(const std::string& level) {
    StartGame(level, ++_gamesReported);
    _reportedSinceObserve = true;
}

void GameHud::GameFinished(bool completed, float score) {
    _game.finished = true;
    _game.completed = completed;
    _game.score = score;
}

void GameHud::StartGame(const std::string& level, int number) {
    _game = Game{};
    _game.level = level;
    _game.number = number;
    _startX.reset();
    _lastState.clear();
}

void GameHud::Observe(const World& world) {
    double now = world.GetTime().time;
    // A scene whose flow names no game (or none yet) is a game of its own from its load; the
    // flow's own report, when it comes, takes the same number.
    if (world.ActiveSceneName() != _sceneName) {
        _sceneName = world.ActiveSceneName();
        if (!_reportedSinceObserve) StartGame(_sceneName, _gamesReported + 1);
    }
    _reportedSinceObserve = false;
    if (_game.startedAt < 0.0) _game.startedAt = now;
    if (!_game.finished) _game.seconds = std::max(0.0, now - _game.startedAt);

    GameObject* body = SceneRenderer::FindBody(world);
    if (!body || _game.finished) return;
    float x = body->GetTransform().Position().x;
    if (!_startX) _startX = x;
    _game.furthest = std::max(_game.furthest, x - *_startX);
    std::string state = SceneRenderer::TraceStateOf(*body);
    if (state == "hooked" && _lastState != "hooked") ++_game.hooks;
    _lastState = state;
}

void GameHud::Draw(Canvas& canvas, Rect2 area) const {
    struct Cell {
        std::string caption, value;
    };
    std::vector<Cell> cells{
        {"LEVEL", Shown(_game.level)},
        {"GAME", std::to_string(_game.number)},
        {"TIME", FormatNumber("%.1f S", _game.seconds)},
        {"HOOKS", std::to_string(_game.hooks)},
        {"DISTANCE", FormatNumber("%.1f M", _game.furthest)},
    };
    if (_game.finished) cells.push_back({"SCORE", FormatNumber("%.0f", _game.score)});

    // The largest dots at which the row fits the playfield.
    const float margin = 10;
    float captionDot = 2, valueDot = 3, padding = 16;
    auto cellWidth = [&](const Cell& cell) {
        return std::round(std::max(Canvas::TextWidth(cell.caption, captionDot),
                                   Canvas::TextWidth(cell.value, valueDot)) +
                          2 * padding);
    };
    auto rowWidth = [&] {
        float width = 0;
        for (const Cell& cell : cells) width += cellWidth(cell);
        return width;
    };
    while (rowWidth() > area.width - 2 * margin && valueDot > 1) {
        valueDot -= 1;
        captionDot = std::max(1.0f, valueDot - 1);
        padding = 5 * valueDot;
    }
    float left = std::round(area.x + margin), top = std::round(area.y + margin);
    float inset = std::round(padding * 0.6f);
    float height = std::round(inset + 9 * captionDot + 7 * valueDot + inset);
    canvas.FillRect(left, top, rowWidth(), height, PANEL);
    float x = left;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& cell = cells[i];
        if (i > 0) canvas.FillRect(x, top + inset, 1, height - 2 * inset, DIVIDER);
        canvas.DrawText(cell.caption, x + padding, top + inset, captionDot, CAPTION);
        canvas.DrawText(cell.value, x + padding, top + inset + 9 * captionDot, valueDot, VALUE);
        x += cellWidth(cell);
    }

    if (!_game.finished) return;
    std::string outcome = _game.completed ? "COMPLETED" : "GAME OVER";
    std::string score = "SCORE " + FormatNumber("%.0f", _game.score);
    float dot = 6;
    while (dot > 2 && Canvas::TextWidth(outcome, dot) + 4 * dot > area.width - 2 * margin) dot -= 1;
    float bannerWidth = std::round(
        std::max(Canvas::TextWidth(outcome, dot), Canvas::TextWidth(score, dot * 0.5f)) + 8 * dot);
    float bannerHeight = std::round(7 * dot + 4 * dot + 7 * dot * 0.5f + 4 * dot);
    float bannerLeft = std::round(area.x + (area.width - bannerWidth) * 0.5f);
    float bannerTop = std::round(area.y + area.height * 0.3f);
    canvas.FillRect(bannerLeft, bannerTop, bannerWidth, bannerHeight, PANEL);
    canvas.DrawText(outcome,
                    std::round(bannerLeft + (bannerWidth - Canvas::TextWidth(outcome, dot)) * 0.5f),
                    bannerTop + 2 * dot, dot, _game.completed ? COMPLETED : FAILED);
    canvas.DrawText(
        score, std::round(bannerLeft + (bannerWidth - Canvas::TextWidth(score, dot * 0.5f)) * 0.5f),
        bannerTop + 2 * dot + 7 * dot + 2 * dot, dot * 0.5f, VALUE);
}

}  // namespace tether

#include "engine/render/Snapshot.h"

#include <algorithm>
#include <cmath>

#include "engine/render/CairoCanvas.h"
#include "engine/render/Png.h"
#include "platform/Physics.h"

namespace tether {

namespace {

// Final pixels.
constexpr float HEADER_HEIGHT = 44.0f;
constexpr float LEVEL_MARGIN = 36.0f;
constexpr float MIN_LEVEL_HEIGHT = 220.0f;
constexpr float MAX_LEVEL_HEIGHT = 900.0f;
constexpr float STRIP_HEIGHT = 132.0f;
constexpr float LABEL_COLUMN = 112.0f;

const char* const STATES[] = {"hooked", "pressed", "free"};
// Farther than this in one frame (world units) is a restart or a teleport, not motion.
constexpr float TELEPORT_DISTANCE = 3.0f;

const Color INK{0.12f, 0.12f, 0.15f, 1};
const Color MUTED_INK{0.32f, 0.32f, 0.38f, 1};
const Color WHITE{1, 1, 1, 1};

// Text sizes, pixels to the em.
constexpr float TITLE_SIZE = 16.0f;
constexpr float LABEL_SIZE = 14.0f;
constexpr float SMALL_SIZE = 12.0f;
// Pixels between the paths of two games that take the same way, at most.
constexpr float LANE = 3.5f;

// A label with a pale box behind it, so that it reads over the level and the paths.
void DrawTag(Canvas& canvas, const std::string& text, float x, float capTop, Color color) {
    float width = Canvas::TextWidth(text, SMALL_SIZE);
    canvas.FillRect(x - 3, capTop - 4, width + 6, Canvas::CapHeight(SMALL_SIZE) + 8,
                    {1, 1, 1, 0.78f});
    canvas.DrawText(text, x, capTop, SMALL_SIZE, color);
}

// How the path shows the state: solid while hooked, dashed while flying, dotted while the
// button is held without a hook.
struct LineStyle {
    float width;
    std::vector<double> dash;  // empty: solid
};

LineStyle StyleOf(const std::string& state) {
    if (state == "hooked") return {3.0f, {}};
    if (state == "pressed") return {2.6f, {0.1, 5.0}};
    if (state == "free") return {2.2f, {10.0, 6.0}};
    return {1.5f, {}};
}

void StrokeStyled(CairoCanvas& canvas, const std::vector<Point2>& points, const LineStyle& style,
                  Color color) {
    if (style.dash.empty()) {
        canvas.DrawPolyline(points, style.width, color);
        return;
    }
    // The gaps are a pale tint of the game's colour rather than holes, so that a game nested
    // inside another does not show through them.
    Color tint{0.25f * color.r + 0.75f, 0.25f * color.g + 0.75f, 0.25f * color.b + 0.75f, 1};
    canvas.DrawPolyline(points, style.width, tint);
    canvas.DrawDashedPolyline(points, style.width, color, style.dash);
}

// Extra size (pixels) of a game's start ring and hook discs, so that the marks of later games
// sit inside earlier ones where they fall on the same place.
float NestedWidth(int game, int games) {
    float step = std::min(2.0f, 14.0f / static_cast<float>(std::max(games - 1, 1)));
    return step * static_cast<float>(games - 1 - game);
}

// How far a game's path is moved aside from where the body was, in pixels, so that games
// taking the same way run side by side, the first on the left of the way, none over another.
float LaneOffset(int game, int games) {
    float lane = std::min(LANE, 12.0f / static_cast<float>(std::max(games - 1, 1)));
    return lane * (static_cast<float>(game) - static_cast<float>(games - 1) * 0.5f);
}

// The points moved `offset` pixels along the path's left normal.
std::vector<Point2> Offset(const std::vector<Point2>& points, float offset) {
    if (offset == 0.0f || points.size() < 2) return points;
    std::vector<Point2> moved(points.size());
    Point2 normal{0, 0};
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point2& before = points[i == 0 ? 0 : i - 1];
        const Point2& after = points[std::min(i + 1, points.size() - 1)];
        float dx = after.x - before.x, dy = after.y - before.y;
        float length = std::sqrt(dx * dx + dy * dy);
        // Where the body stood still the last direction holds.
        if (length > 1e-3f) normal = {dy / length, -dx / length};
        moved[i] = {points[i].x + normal.x * offset, points[i].y + normal.y * offset};
    }
    return moved;
}

}  // namespace

Color StateColor(const std::string& state) {
    if (state == "hooked") return {0.13f, 0.62f, 0.30f, 1.0f};
    if (state == "pressed") return {0.95f, 0.55f, 0.10f, 1.0f};
    if (state == "free") return {0.20f, 0.45f, 0.90f, 1.0f};
    return {0.55f, 0.55f, 0.60f, 1.0f};
}

Color GameColor(int game) {
    // Dark enough to read on the light background, and apart from each other in hue.
    static const Color PALETTE[] = {
        {0.50f, 0.22f, 0.70f, 1}, {0.86f, 0.18f, 0.20f, 1}, {0.05f, 0.55f, 0.58f, 1},
        {0.80f, 0.45f, 0.05f, 1}, {0.12f, 0.30f, 0.72f, 1}, {0.78f, 0.20f, 0.58f, 1},
        {0.38f, 0.52f, 0.10f, 1}, {0.45f, 0.30f, 0.18f, 1},
    };
    constexpr int COUNT = static_cast<int>(std::size(PALETTE));
    return PALETTE[((game % COUNT) + COUNT) % COUNT];
}

void SnapshotRecorder::Record(const World& world) {
    GameObject* body = SceneRenderer::FindBody(world);
    if (!body) return;
    Sample sample;
    sample.time = world.GetTime().time;
    sample.position = body->GetTransform().Position();
    // A hinge on the body is the hook itself, whatever the controller calls its states.
    HingeJoint* joint = body->GetComponent<HingeJoint>();
    sample.state = SceneRenderer::TraceStateOf(*body);
    if (sample.state.empty()) {
        sample.state = joint ? "hooked" : world.GetInput().GetMouseButton(0) ? "pressed" : "free";
    }
    bool restarted = _samples.empty() || Vector3::Distance(_samples.back().position,
                                                           sample.position) > TELEPORT_DISTANCE;
    if (restarted) {
        _games.push_back({sample.time, sample.position});
        _hooked = false;
    }
    sample.game = static_cast<int>(_games.size()) - 1;
    bool hooked = joint != nullptr || sample.state == "hooked";
    if (hooked && !_hooked) {
        Vector3 pivot = sample.position;
        if (joint && joint->connectedBody) {
            pivot = joint->connectedBody->GetTransform().Position();
        } else if (GameObject* anchor = world.Find("Anchor")) {
            pivot = anchor->GetTransform().Position();
        }
        _hooks.push_back({sample.time, pivot, sample.position, sample.game});
    } else if (!hooked && _hooked) {
        _releases.push_back({sample.time, sample.position, sample.position, sample.game});
    }
    _hooked = hooked;
    _samples.push_back(std::move(sample));
}

ImageCanvas SnapshotRecorder::Draw(const World& world, int width) const {
    // The frame follows the level: its whole width, and as tall as its shape asks.
    Bounds2 bounds = SceneRenderer::LevelBounds(world);
    for (const Sample& sample : _samples) bounds.Include(sample.position.x, sample.position.y);
    for (const Mark& hook : _hooks) bounds.Include(hook.position.x, hook.position.y);
    auto frameWidth = static_cast<float>(std::max(width, 320));
    float levelWidth = bounds.empty ? 16.0f : std::max(bounds.maxX - bounds.minX, 1.0f);
    float levelHeight = bounds.empty ? 10.0f : std::max(bounds.maxY - bounds.minY, 1.0f);
    float pixelsPerUnit = (frameWidth - 2 * LEVEL_MARGIN) / levelWidth;
    float areaHeight = levelHeight * pixelsPerUnit + 2 * LEVEL_MARGIN;
    if (areaHeight > MAX_LEVEL_HEIGHT) {
        pixelsPerUnit = (MAX_LEVEL_HEIGHT - 2 * LEVEL_MARGIN) / levelHeight;
        areaHeight = MAX_LEVEL_HEIGHT;
    }
    areaHeight = std::round(std::max(areaHeight, MIN_LEVEL_HEIGHT));
    Rect2 levelArea{0, HEADER_HEIGHT, frameWidth, areaHeight};
    View2D view(levelArea, (bounds.minX + bounds.maxX) * 0.5f, (bounds.minY + bounds.maxY) * 0.5f,
                pixelsPerUnit);
    if (bounds.empty) view = View2D(levelArea, 0.0f, 0.0f, pixelsPerUnit);

    CairoCanvas canvas(static_cast<int>(frameWidth),
                       static_cast<int>(HEADER_HEIGHT + areaHeight + STRIP_HEIGHT));
    canvas.Clear(WHITE);
    _renderer.Draw(world, canvas, view);
    DrawNames(canvas, world, view);
    DrawPaths(canvas, view);
    DrawHeader(canvas, world, frameWidth);
    DrawStrip(canvas, {0, HEADER_HEIGHT + areaHeight, frameWidth, STRIP_HEIGHT});
    return canvas.ToImage();
}

void SnapshotRecorder::DrawPaths(CairoCanvas& canvas, const View2D& view) const {
    auto gameCount = static_cast<int>(_games.size());
    // Tether lines at each hook, faint, under everything of the path.
    for (const Mark& hook : _hooks) {
        Color color = GameColor(hook.game);
        color.a = 0.35f;
        canvas.DrawLine(view.ToScreen(hook.body), view.ToScreen(hook.position), 1.5f, color);
    }
    // One stroke per run of equal state within a game, joined to the run before it, each game
    // in its own lane.
    std::vector<Point2> screen;
    screen.reserve(_samples.size());
    for (std::size_t gameStart = 0; gameStart < _samples.size();) {
        std::size_t gameEnd = gameStart;
        while (gameEnd < _samples.size() && _samples[gameEnd].game == _samples[gameStart].game)
            ++gameEnd;
        std::vector<Point2> path;
        for (std::size_t i = gameStart; i < gameEnd; ++i)
            path.push_back(view.ToScreen(_samples[i].position));
        path = Offset(path, LaneOffset(_samples[gameStart].game, gameCount));
        screen.insert(screen.end(), path.begin(), path.end());
        gameStart = gameEnd;
    }
    for (std::size_t runStart = 0; runStart < _samples.size();) {
        std::size_t runEnd = runStart + 1;
        while (runEnd < _samples.size() && _samples[runEnd].game == _samples[runStart].game &&
               _samples[runEnd].state == _samples[runStart].state) {
            ++runEnd;
        }
        bool continues = runStart > 0 && _samples[runStart - 1].game == _samples[runStart].game;
        std::vector<Point2> points(
            screen.begin() + static_cast<std::ptrdiff_t>(continues ? runStart - 1 : runStart),
            screen.begin() + static_cast<std::ptrdiff_t>(runEnd));
        if (points.size() >= 2) {
            int game = _samples[runStart].game;
            StrokeStyled(canvas, points, StyleOf(_samples[runStart].state), GameColor(game));
        }
        runStart = runEnd;
    }
    // Rings where the games start; games that start at the same place get rings one inside
    // the other, the first outermost.
    for (int game = 0; game < gameCount; ++game) {
        Point2 at = view.ToScreen(_games[static_cast<std::size_t>(game)].startPosition);
        float radius = 7.0f + 2.0f * NestedWidth(game, gameCount);
        canvas.StrokeCircle(at, radius, 4.5f, WHITE);
        canvas.StrokeCircle(at, radius, 2.5f, GameColor(game));
    }
    // The same tether point hooked in several games shows a disc per game, nested likewise.
    for (const Mark& hook : _hooks) {
        Point2 at = view.ToScreen(hook.position);
        float radius = 4.5f + 1.25f * NestedWidth(hook.game, gameCount);
        canvas.FillCircle(at, radius + 1.2f, WHITE);
        canvas.FillCircle(at, radius, GameColor(hook.game));
    }
    for (const Mark& release : _releases) {
        // A cross where the body let go, on a white halo so that it stands off the path.
        Point2 at = view.ToScreen(release.position);
        float r = 4.5f;
        for (auto [lineWidth, color] : {std::pair{4.5f, WHITE}, {2.2f, GameColor(release.game)}}) {
            canvas.DrawLine({at.x - r, at.y - r}, {at.x + r, at.y + r}, lineWidth, color);
            canvas.DrawLine({at.x - r, at.y + r}, {at.x + r, at.y - r}, lineWidth, color);
        }
    }
}

void SnapshotRecorder::DrawHeader(Canvas& canvas, const World& world, float width) const {
    canvas.FillRect(0, 0, width, HEADER_HEIGHT, {0.97f, 0.97f, 0.98f, 1});
    canvas.FillRect(0, HEADER_HEIGHT - 1, width, 1, {0.75f, 0.75f, 0.8f, 1});
    std::size_t games = _games.size();
    // Games here are what the picture can tell apart (stretches between restarts); the run's
    // summary counts the games the game reported, so this says "played".
    std::string title =
        world.ActiveSceneName() + "   " + FormatNumber("%.1f s", world.GetTime().time) + "   " +
        std::to_string(games) + (games == 1 ? " game played   " : " games played   ") +
        std::to_string(_hooks.size()) + (_hooks.size() == 1 ? " hook   " : " hooks   ") +
        std::to_string(_releases.size()) + (_releases.size() == 1 ? " release" : " releases");
    float capTop = std::round((HEADER_HEIGHT - Canvas::CapHeight(TITLE_SIZE)) * 0.5f);
    float titleEnd = 12 + canvas.DrawText(title, 12, capTop, TITLE_SIZE, INK, FontWeight::Bold);
    // The key to the games' colours, at the right, as long as it fits.
    float x = width - 12;
    std::vector<std::pair<std::string, Color>> key;
    for (std::size_t game = 0; game < games; ++game)
        key.push_back({"Game " + std::to_string(game + 1), GameColor(static_cast<int>(game))});
    float keyWidth = 0;
    for (const auto& [label, color] : key) keyWidth += Canvas::TextWidth(label, LABEL_SIZE) + 36;
    if (keyWidth > x - titleEnd - 24) {
        key.clear();
        for (std::size_t game = 0; game < games; ++game)
            key.push_back({std::to_string(game + 1), GameColor(static_cast<int>(game))});
    }
    float keyTop = std::round((HEADER_HEIGHT - Canvas::CapHeight(LABEL_SIZE)) * 0.5f);
    for (auto it = key.rbegin(); it != key.rend(); ++it) {
        x -= Canvas::TextWidth(it->first, LABEL_SIZE);
        if (x - 20 < titleEnd + 12) break;
        canvas.DrawText(it->first, x, keyTop, LABEL_SIZE, INK);
        canvas.FillCircle({x - 11, HEADER_HEIGHT * 0.5f}, 6, it->second);
        x -= 36;
    }
}

void SnapshotRecorder::DrawNames(Canvas& canvas, const World& world, const View2D& view) const {
    // Each object with a look of its own (platforms, props, the goal) is named beside it: below
    // it where that covers no other object, else above, else at a side; a name that would cover
    // another name or object in every place is left out. Drawn under the paths.
    std::vector<SceneRenderer::Look> looks = SceneRenderer::Looks(world);
    std::vector<Rect2> screen;
    for (const SceneRenderer::Look& look : looks) {
        Point2 topLeft = view.ToScreen({look.bounds.minX, look.bounds.maxY, 0});
        Point2 bottomRight = view.ToScreen({look.bounds.maxX, look.bounds.minY, 0});
        screen.push_back(
            {topLeft.x, topLeft.y, bottomRight.x - topLeft.x, bottomRight.y - topLeft.y});
    }
    auto overlaps = [](const Rect2& a, const Rect2& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
               b.y < a.y + a.height;
    };
    std::vector<Rect2> taken;
    const Rect2& area = view.Viewport();
    for (std::size_t i = 0; i < looks.size(); ++i) {
        float width = Canvas::TextWidth(looks[i].name, SMALL_SIZE) + 6;
        float height = Canvas::CapHeight(SMALL_SIZE) + 8;
        const Rect2& object = screen[i];
        float centredX = std::clamp(object.x + (object.width - width) * 0.5f, area.x + 2,
                                    area.x + area.width - width - 2);
        // Beside an object, the name ends at its bottom: it may sit on another.
        float middleY =
            std::min(object.y + (object.height - height) * 0.5f, object.y + object.height - height);
        const Point2 places[] = {{centredX, object.y + object.height + 3},
                                 {centredX, object.y - height - 3},
                                 {object.x + object.width + 4, middleY},
                                 {object.x - width - 4, middleY}};
        for (auto [x, y] : places) {
            Rect2 box{x, y, width, height};
            bool free = y >= area.y + 2 && y + height <= area.y + area.height - 2 &&
                        x >= area.x + 2 && x + width <= area.x + area.width - 2;
            for (std::size_t k = 0; free && k < screen.size(); ++k)
                free = k == i || !overlaps(box, screen[k]);
            for (const Rect2& other : taken) free = free && !overlaps(box, other);
            if (!free) continue;
            taken.push_back(box);
            DrawTag(canvas, looks[i].name, x + 3, y + 4, MUTED_INK);
            break;
        }
    }
}

void SnapshotRecorder::DrawStrip(CairoCanvas& canvas, Rect2 area) const {
    canvas.FillRect(area.x, area.y, area.width, area.height, {0.97f, 0.97f, 0.98f, 1});
    canvas.FillRect(area.x, area.y, area.width, 1, {0.75f, 0.75f, 0.8f, 1});
    float left = area.x + LABEL_COLUMN, right = area.x + area.width - 24;
    float gameTop = area.y + 34, gameHeight = 20;
    float stateTop = gameTop + gameHeight + 6, stateHeight = 30;
    float ticksTop = stateTop + stateHeight;
    auto middle = [](float top, float height, float size) {
        return std::round(top + (height - Canvas::CapHeight(size)) * 0.5f);
    };
    canvas.DrawText("Game", area.x + 12, middle(gameTop, gameHeight, LABEL_SIZE), LABEL_SIZE,
                    MUTED_INK);
    canvas.DrawText("State", area.x + 12, middle(stateTop, stateHeight, LABEL_SIZE), LABEL_SIZE,
                    MUTED_INK);
    canvas.DrawText("Time (s)", area.x + 12, ticksTop + 10, SMALL_SIZE, MUTED_INK);
    canvas.FillRect(left, gameTop, right - left, gameHeight, {0.88f, 0.88f, 0.9f, 1});
    canvas.FillRect(left, stateTop, right - left, stateHeight, {0.88f, 0.88f, 0.9f, 1});

    double end = _samples.empty() ? 0.0 : _samples.back().time;
    double start = _samples.empty() ? 0.0 : std::max(0.0, _samples.front().time - 1.0 / 60.0);
    double span = std::max(end - start, 1e-6);
    auto xOf = [&](double t) {
        return left + static_cast<float>((t - start) / span) * (right - left);
    };
    // Each game from its first frame to the next game's.
    for (std::size_t game = 0; game < _games.size(); ++game) {
        double from = game == 0 ? start : _games[game].start;
        double to = game + 1 < _games.size() ? _games[game + 1].start : end;
        float x0 = xOf(from), x1 = xOf(to);
        canvas.FillRect(x0, gameTop, std::max(x1 - x0, 1.0f), gameHeight,
                        GameColor(static_cast<int>(game)));
        std::string label = std::to_string(game + 1);
        if (Canvas::TextWidth("Game " + label, SMALL_SIZE) + 8 < x1 - x0) label = "Game " + label;
        if (Canvas::TextWidth(label, SMALL_SIZE) + 4 < x1 - x0) {
            canvas.DrawText(label, (x0 + x1 - Canvas::TextWidth(label, SMALL_SIZE)) * 0.5f,
                            middle(gameTop, gameHeight, SMALL_SIZE), SMALL_SIZE, WHITE);
        }
    }
    // One rectangle per run of equal states. A press without a hook often lasts a frame or two,
    // a fraction of a pixel: those runs are drawn last and a few pixels wide, so they show.
    struct Run {
        float x0, x1;
        const std::string* state;
    };
    std::vector<Run> runs;
    std::size_t runStart = 0;
    for (std::size_t i = 1; i <= _samples.size(); ++i) {
        if (i < _samples.size() && _samples[i].state == _samples[runStart].state) continue;
        double from = runStart == 0 ? start : _samples[runStart - 1].time;
        runs.push_back({xOf(from), xOf(_samples[i - 1].time), &_samples[runStart].state});
        runStart = i;
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (const Run& run : runs) {
            bool pressed = *run.state == "pressed";
            if (pressed != (pass == 1)) continue;
            float width = std::max(run.x1 - run.x0, pressed ? 3.0f : 1.0f);
            float x0 = std::min(run.x0, right - width);
            canvas.FillRect(x0, stateTop, width, stateHeight, StateColor(*run.state));
        }
    }
    for (const Mark& hook : _hooks)
        canvas.FillRect(xOf(hook.time) - 1, stateTop + stateHeight - 6, 2, 6, INK);
    // Time ticks at a round step that gives about ten labels, in seconds.
    double step = 1.0;
    for (double candidate : {0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 30.0, 60.0, 120.0, 300.0, 600.0}) {
        step = candidate;
        if (span / candidate <= 12.0) break;
    }
    for (double t = std::ceil(start / step) * step; t <= end + 1e-9; t += step) {
        float x = xOf(t);
        canvas.FillRect(x - 0.5f, ticksTop, 1, 5, MUTED_INK);
        std::string label = FormatNumber(step < 1.0 ? "%.1f" : "%.0f", t);
        canvas.DrawText(label, x - Canvas::TextWidth(label, SMALL_SIZE) * 0.5f, ticksTop + 10,
                        SMALL_SIZE, MUTED_INK);
    }
    // The key, top right of the strip: each state's colour in the strip and line on the path,
    // then the marks on the path.
    float x = right;
    float keyTop = area.y + 10;
    float keyCapTop = middle(keyTop, 12, SMALL_SIZE);
    for (const char* state : STATES) {
        x -= Canvas::TextWidth(state, SMALL_SIZE);
        canvas.DrawText(state, x, keyCapTop, SMALL_SIZE, MUTED_INK);
        x -= 44;
        canvas.FillRect(x, keyTop, 12, 12, StateColor(state));
        std::vector<Point2> sample{{x + 18, keyTop + 6}, {x + 38, keyTop + 6}};
        StrokeStyled(canvas, sample, StyleOf(state), INK);
        x -= 28;
    }
    float keyX = left;
    keyX += canvas.DrawText("Path: game colour, line by state;", keyX, keyCapTop, SMALL_SIZE,
                            MUTED_INK) +
            12;
    Point2 mark{keyX + 6, keyTop + 6};
    canvas.StrokeCircle(mark, 5, 2.5f, INK);
    keyX += 16 + canvas.DrawText("start", keyX + 16, keyCapTop, SMALL_SIZE, MUTED_INK) + 14;
    canvas.FillCircle({keyX + 5, keyTop + 6}, 4.5f, INK);
    keyX += 15 + canvas.DrawText("hook point", keyX + 15, keyCapTop, SMALL_SIZE, MUTED_INK) + 14;
    float r = 4.0f;
    Point2 at{keyX + 5, keyTop + 6};
    canvas.DrawLine({at.x - r, at.y - r}, {at.x + r, at.y + r}, 2.2f, INK);
    canvas.DrawLine({at.x - r, at.y + r}, {at.x + r, at.y - r}, 2.2f, INK);
    canvas.DrawText("release", keyX + 15, keyCapTop, SMALL_SIZE, MUTED_INK);
}

bool SnapshotRecorder::Write(const World& world, const std::string& path,
                             std::string& error) const {
    return WritePng(path, Draw(world), error);
}

}  // namespace tether

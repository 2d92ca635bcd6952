#include "engine/render/Snapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/render/Png.h"
#include "platform/Physics.h"

namespace tether {

namespace {

constexpr int SUPERSAMPLE = 2;
constexpr float STRIP_HEIGHT = 110.0f;  // final pixels
const char* const STATES[] = {"free", "pressed", "hooked"};
// Farther than this in one frame (world units) is a restart or a teleport, not motion.
constexpr float TELEPORT_DISTANCE = 3.0f;

std::string TraceStateOf(const GameObject& body) {
    for (const auto& component : body.Components()) {
        if (auto* behaviour = dynamic_cast<const Behaviour*>(component.get())) {
            std::string state = behaviour->TraceState();
            if (!state.empty()) return state;
        }
    }
    return {};
}

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

Color StateColor(const std::string& state) {
    if (state == "hooked") return {0.13f, 0.62f, 0.30f, 1.0f};
    if (state == "pressed") return {0.95f, 0.55f, 0.10f, 1.0f};
    if (state == "free") return {0.20f, 0.45f, 0.90f, 1.0f};
    return {0.55f, 0.55f, 0.60f, 1.0f};
}

void SnapshotRecorder::Record(const World& world) {
    GameObject* body = SceneRenderer::FindBody(world);
    if (!body) return;
    Sample sample;
    sample.time = world.GetTime().time;
    sample.position = body->GetTransform().Position();
    // A hinge on the body is the hook itself, whatever the controller calls its states.
    HingeJoint* joint = body->GetComponent<HingeJoint>();
    sample.state = TraceStateOf(*body);
    if (sample.state.empty()) {
        sample.state = joint ? "hooked" : world.GetInput().GetMouseButton(0) ? "pressed" : "free";
    }
    bool hooked = joint != nullptr || sample.state == "hooked";
    if (hooked && !_hooked) {
        Vector3 pivot = sample.position;
        if (joint && joint->connectedBody) {
            pivot = joint->connectedBody->GetTransform().Position();
        } else if (GameObject* anchor = world.Find("Anchor")) {
            pivot = anchor->GetTransform().Position();
        }
        _hooks.push_back({sample.time, pivot, sample.position});
    } else if (!hooked && _hooked) {
        _releases.push_back({sample.time, sample.position, sample.position});
    }
    _hooked = hooked;
    _samples.push_back(std::move(sample));
}

ImageCanvas SnapshotRecorder::Draw(const World& world, int width, int height) const {
    const float s = SUPERSAMPLE;
    ImageCanvas canvas(width * SUPERSAMPLE, height * SUPERSAMPLE);
    canvas.Clear({1, 1, 1, 1});
    Rect2 levelArea{0, 0, static_cast<float>(width) * s,
                    (static_cast<float>(height) - STRIP_HEIGHT) * s};
    Bounds2 bounds = SceneRenderer::LevelBounds(world);
    for (const Sample& sample : _samples) bounds.Include(sample.position.x, sample.position.y);
    for (const Mark& hook : _hooks) bounds.Include(hook.position.x, hook.position.y);
    View2D view = View2D::Fit(bounds, levelArea);
    _renderer.Draw(world, canvas, view);

    // Tether lines at each hook, faint, then the path over them.
    for (const Mark& hook : _hooks) {
        canvas.DrawLine(view.ToScreen(hook.body), view.ToScreen(hook.position), 1.5f * s,
                        {0.13f, 0.62f, 0.30f, 0.45f});
    }
    // A ring where each stretch of the path starts: the first frame, and each restart.
    for (std::size_t i = 0; i < _samples.size(); ++i) {
        bool jumped = i == 0 || Vector3::Distance(_samples[i - 1].position, _samples[i].position) >
                                    TELEPORT_DISTANCE;
        if (jumped) {
            canvas.StrokeCircle(view.ToScreen(_samples[i].position), 6.0f * s, 2.0f * s,
                                {0.1f, 0.1f, 0.1f, 1});
            continue;
        }
        canvas.DrawLine(view.ToScreen(_samples[i - 1].position),
                        view.ToScreen(_samples[i].position), 2.0f * s,
                        StateColor(_samples[i].state));
    }
    for (const Mark& hook : _hooks) {
        Point2 at = view.ToScreen(hook.position);
        canvas.FillCircle(at, 6.0f * s, StateColor("hooked"));
        canvas.StrokeCircle(at, 6.0f * s, 1.5f * s, {0.05f, 0.2f, 0.1f, 1});
    }
    for (const Mark& release : _releases) {
        // A cross where the body let go.
        Point2 at = view.ToScreen(release.position);
        float r = 5.0f * s;
        Color red{0.85f, 0.15f, 0.15f, 1};
        canvas.DrawLine({at.x - r, at.y - r}, {at.x + r, at.y + r}, 2.0f * s, red);
        canvas.DrawLine({at.x - r, at.y + r}, {at.x + r, at.y - r}, 2.0f * s, red);
    }

    double seconds = world.GetTime().time;
    std::string title = world.ActiveSceneName() + "  " + Format("%.1f S", seconds) + "  " +
                        std::to_string(_hooks.size()) + " HOOKS  " +
                        std::to_string(_releases.size()) + " RELEASES";
    canvas.DrawText(title, 10 * s, 10 * s, 2 * s, {0.1f, 0.1f, 0.12f, 1});

    DrawStateStrip(canvas, {0, levelArea.height, levelArea.width, STRIP_HEIGHT * s}, s);
    return canvas.Downscaled(SUPERSAMPLE);
}

void SnapshotRecorder::DrawStateStrip(Canvas& canvas, Rect2 area, float s) const {
    canvas.FillRect(area.x, area.y, area.width, area.height, {0.97f, 0.97f, 0.98f, 1});
    canvas.FillRect(area.x, area.y, area.width, 1.0f * s, {0.6f, 0.6f, 0.65f, 1});
    float left = area.x + 90 * s, right = area.x + area.width - 20 * s;
    float bandTop = area.y + 28 * s, bandHeight = 30 * s;
    canvas.DrawText("STATE", area.x + 12 * s, bandTop + 8 * s, 2 * s, {0.2f, 0.2f, 0.25f, 1});
    canvas.FillRect(left, bandTop, right - left, bandHeight, {0.88f, 0.88f, 0.9f, 1});
    double end = _samples.empty() ? 0.0 : _samples.back().time;
    double start = _samples.empty() ? 0.0 : std::max(0.0, _samples.front().time - 1.0 / 60.0);
    double span = std::max(end - start, 1e-6);
    auto xOf = [&](double t) {
        return left + static_cast<float>((t - start) / span) * (right - left);
    };
    // One rectangle per run of equal states.
    std::size_t runStart = 0;
    for (std::size_t i = 1; i <= _samples.size(); ++i) {
        if (i < _samples.size() && _samples[i].state == _samples[runStart].state) continue;
        double from = runStart == 0 ? start : _samples[runStart - 1].time;
        float x0 = xOf(from), x1 = xOf(_samples[i - 1].time);
        canvas.FillRect(x0, bandTop, std::max(x1 - x0, 1.0f), bandHeight,
                        StateColor(_samples[runStart].state));
        runStart = i;
    }
    for (const Mark& hook : _hooks)
        canvas.FillRect(xOf(hook.time) - 1 * s, bandTop - 6 * s, 2 * s, 6 * s,
                        StateColor("hooked"));
    for (const Mark& release : _releases) {
        canvas.FillRect(xOf(release.time) - 1 * s, bandTop + bandHeight, 2 * s, 6 * s,
                        {0.85f, 0.15f, 0.15f, 1});
    }
    // Time ticks at a round step that gives about ten labels.
    double step = 1.0;
    for (double candidate : {0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 30.0, 60.0, 120.0, 300.0, 600.0}) {
        step = candidate;
        if (span / candidate <= 12.0) break;
    }
    for (double t = std::ceil(start / step) * step; t <= end + 1e-9; t += step) {
        float x = xOf(t);
        canvas.FillRect(x - 0.5f * s, bandTop + bandHeight, 1 * s, 4 * s, {0.3f, 0.3f, 0.35f, 1});
        std::string label = Format(step < 1.0 ? "%.1f" : "%.0f", t);
        canvas.DrawText(label, x - Canvas::TextWidth(label, 1.5f * s) * 0.5f,
                        bandTop + bandHeight + 7 * s, 1.5f * s, {0.3f, 0.3f, 0.35f, 1});
    }
    // Legend, top right of the strip.
    float x = right;
    for (auto it = std::rbegin(STATES); it != std::rend(STATES); ++it) {
        float textWidth = Canvas::TextWidth(*it, 1.5f * s);
        x -= textWidth;
        canvas.DrawText(*it, x, area.y + 9 * s, 1.5f * s, {0.2f, 0.2f, 0.25f, 1});
        x -= 16 * s;
        canvas.FillRect(x, area.y + 8 * s, 12 * s, 12 * s, StateColor(*it));
        x -= 20 * s;
    }
}

bool SnapshotRecorder::Write(const World& world, const std::string& path,
                             std::string& error) const {
    return WritePng(path, Draw(world), error);
}

}  // namespace tether

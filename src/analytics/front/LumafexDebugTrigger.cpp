/*
 * Watches pointer presses and opens the diagnostics screen once the whole corner sequence has been
 * entered. Update hands each press to OnPress, which compares its corner with the next expected
 * one and either advances _progress and restarts the countdown or resets both.
 */
#include "analytics/front/LumafexDebugTrigger.h"

#include <iterator>

#include "analytics/front/LumafexDebugScreen.h"
#include "platform/Resources.h"
#include "platform/World.h"

namespace tether {

LumafexDebugTrigger::Corner LumafexDebugTrigger::CornerOf(Vector3 pointer, const Screen& screen) {
    // A square screen counts as portrait. At 1080 x 1920 a cell is 1080 / 6 = 180 wide and 1920 /
    // 8 = 240 high, so top left means x below 180 and y from 1680 up.
    bool portrait = screen.width <= screen.height;
    int sliceWidth = screen.width / (portrait ? SHORT_SIDE_SLICES : LONG_SIDE_SLICES);
    int sliceHeight = screen.height / (portrait ? LONG_SIDE_SLICES : SHORT_SIDE_SLICES);
    bool left = pointer.x >= 0.0f && pointer.x < static_cast<float>(sliceWidth);
    bool right = pointer.x >= static_cast<float>(screen.width - sliceWidth) &&
                 pointer.x < static_cast<float>(screen.width);
    bool bottom = pointer.y >= 0.0f && pointer.y < static_cast<float>(sliceHeight);
    bool top = pointer.y >= static_cast<float>(screen.height - sliceHeight) &&
               pointer.y < static_cast<float>(screen.height);
    if (top && left) return Corner::TopLeft;
    if (top && right) return Corner::TopRight;
    if (bottom && left) return Corner::BottomLeft;
    if (bottom && right) return Corner::BottomRight;
    return Corner::None;
}

void LumafexDebugTrigger::Update() {
    const Input& input = GetWorld().GetInput();
    if (input.GetMouseButtonDown(0)) OnPress(input.MousePosition());
}

void LumafexDebugTrigger::OnPress(Vector3 pointer) {
    World& world = GetWorld();
    const Screen* service = world.GetServices().Find<Screen>();
    Screen screen = service ? *service : Screen{};
    // The wrong press is not counted as a new first one: a third top left press in a row puts
    // progress back to 0, not 1.
    if (CornerOf(pointer, screen) != SEQUENCE[_progress]) {
        ResetSequence();
        return;
    }
    ++_progress;
    world.GetMainLoop().Cancel(_countdown);
    // The task captures this object, so OnDestroy has to cancel it while it is pending.
    _countdown = world.GetMainLoop().PostAfter(COUNTDOWN_SECONDS, [this] {
        _countdown = 0;
        _progress = 0;
    });
    if (_progress < static_cast<int>(std::size(SEQUENCE))) return;
    // Resetting first keeps _progress a valid index into SEQUENCE for the next press and drops the
    // countdown just posted.
    ResetSequence();
    if (world.FindObjectsOfType<LumafexDebugScreen>().empty()) OpenScreen();
}

void LumafexDebugTrigger::ResetSequence() {
    _progress = 0;
    if (_countdown != 0) GetWorld().GetMainLoop().Cancel(_countdown);
    _countdown = 0;
}

void LumafexDebugTrigger::OpenScreen() {
    World& world = GetWorld();
    const IResources* resources = world.GetServices().Find<IResources>();
    std::string error = "no resources service";
    if (resources) {
        // Cleared so that an empty string after Instantiate means success; the initial text
        // remains only when there is no resources service.
        error.clear();
        resources->Instantiate(world, screenTemplate, nullptr, error);
        if (error.empty()) return;
    }
    world.GetLog().Warning("Lumafex diagnostics screen: cannot open \"" + screenTemplate +
                           "\": " + error);
}

void LumafexDebugTrigger::OnDestroy() {
    if (_countdown != 0) GetWorld().GetMainLoop().Cancel(_countdown);
    _countdown = 0;
}

}  // namespace tether

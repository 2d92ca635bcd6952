/*
 * Fits the diagnostics screen to the display, fills in its texts and turns pointer presses into
 * button presses. Awake does the layout and opens the information tab; from then on Update looks
 * for the button under each new press and calls its Press. The event buttons' operations report
 * through Lumafex like game code does, then show and log a confirmation. The advertising id may
 * arrive after the screen has gone, so its callback shares a liveness flag with the screen instead
 * of holding the screen itself.
 */
#include "analytics/front/LumafexDebugScreen.h"

#include <algorithm>
#include <cmath>

#include "analytics/front/Lumafex.h"
#include "analytics/storage/AnalyticsSessionHelper.h"
#include "platform/Screen.h"
#include "platform/Ui.h"
#include "platform/UiEvents.h"
#include "platform/UiGraphics.h"
#include "platform/World.h"
#include "platform/sdk/AttributionSdk.h"
#include "platform/sdk/GameAnalyticsSdk.h"

namespace tether {

namespace {

// Template units kept clear around the panels when the screen is set smaller.
constexpr float MARGIN = 12.0f;

// Takes corner 0 as the lowest x and y and corner 2 as the highest, which holds for a rectangle
// that is not rotated. Points on the edges count as inside.
bool Contains(const RectTransform& rect, Vector3 point) {
    Vector3 corners[4];
    rect.GetWorldCorners(corners);
    return point.x >= corners[0].x && point.x <= corners[2].x && point.y >= corners[0].y &&
           point.y <= corners[2].y;
}

// Later buttons are drawn over earlier ones, so the last hit wins.
void FindButtonAt(Transform& transform, Vector3 point, Button*& found) {
    GameObject& object = transform.GetGameObject();
    // Skips the whole subtree, so buttons on the hidden tab cannot be hit.
    if (!object.ActiveSelf()) return;
    if (auto* button = object.GetComponent<Button>()) {
        auto* rect = object.GetComponent<RectTransform>();
        // A disabled or non-interactable button is passed over and leaves an earlier hit in place.
        if (button->IsActiveAndEnabled() && button->IsInteractable() && rect &&
            Contains(*rect, point)) {
            found = button;
        }
    }
    for (Transform* child : transform.Children()) FindButtonAt(*child, point, found);
}

}  // namespace

void LumafexDebugScreen::Awake() {
    World& world = GetWorld();
    _openedOnFrame = world.GetTime().frameCount;
    // Covers the whole screen, whatever size the template was made for; on a screen too small
    // for its panels (a phone held upright) the whole screen is set smaller, so that they fit.
    if (auto* rect = GetComponent<RectTransform>()) {
        const Screen* service = world.GetServices().Find<Screen>();
        Screen screen = service ? *service : Screen{};
        auto width = static_cast<float>(screen.width);
        auto height = static_cast<float>(screen.height);
        float halfAcross = 0.0f, halfTall = 0.0f;
        // Finds how far the panels reach from the root's origin on each axis. A panel at x 100
        // whose box starts at -50 and is 200 wide has edges at 50 and 250, so halfAcross becomes
        // 250.
        for (const Transform* child : GetTransform().Children()) {
            const auto* panel = child->GetGameObject().GetComponent<RectTransform>();
            if (!panel) continue;
            Vector3 at = child->LocalPosition();
            Rect box = panel->GetRect();
            halfAcross = std::max(
                {halfAcross, std::fabs(at.x + box.x), std::fabs(at.x + box.x + box.width)});
            halfTall =
                std::max({halfTall, std::fabs(at.y + box.y), std::fabs(at.y + box.y + box.height)});
        }
        // Starting from 1 means the screen is only ever shrunk. With halfAcross 400 the panels
        // need 2 * (400 + 12) = 824 units, so a 412 pixel wide screen gives scale 0.5. The smaller
        // of the two axis scales wins.
        float scale = 1.0f;
        if (halfAcross > 0.0f) scale = std::min(scale, width / (2.0f * (halfAcross + MARGIN)));
        if (halfTall > 0.0f) scale = std::min(scale, height / (2.0f * (halfTall + MARGIN)));
        // A screen with a zero side would give scale 0 and a division by zero below.
        if (scale <= 0.0f) scale = 1.0f;
        // The size is divided by the scale that is applied next, so the root still covers the full
        // screen: 412 / 0.5 = 824 units, drawn at half size, are 412 pixels.
        rect->SetSizeDelta({width / scale, height / scale});
        GetTransform().SetLocalScale({scale, scale, 1.0f});
        GetTransform().SetLocalPosition({width * 0.5f, height * 0.5f, 0.0f});
    }
    ShowVersions();
    ShowAdvertisingId();
    ShowInformation();
}

void LumafexDebugScreen::Update() {
    const Input& input = GetWorld().GetInput();
    // The press that opened the screen is not one of its own.
    if (!input.GetMouseButtonDown(0) || GetWorld().GetTime().frameCount == _openedOnFrame) return;
    if (Button* button = ButtonAt(input.MousePosition())) button->Press();
}

void LumafexDebugScreen::OnDestroy() {
    *_alive = false;
}

Button* LumafexDebugScreen::ButtonAt(Vector3 pointer) const {
    Button* found = nullptr;
    FindButtonAt(GetTransform(), pointer, found);
    return found;
}

void LumafexDebugScreen::ShowVersions() {
    if (!versionsText) return;
    World& world = GetWorld();
    std::string text = std::string("Lumafex ") + Lumafex::Version;
    const auto* gameAnalytics = world.GetServices().Find<IGameAnalyticsSdk>();
    text += "\nGame analytics SDK " + (gameAnalytics ? gameAnalytics->SdkVersion() : "missing");
    const auto* attribution = world.GetServices().Find<IAttributionSdk>();
    text += "\nAttribution SDK " + (attribution ? attribution->SdkVersion() : "missing");
    versionsText->text = text;
}

void LumafexDebugScreen::ShowAdvertisingId() {
    if (!advertisingIdText) return;
    // Written before the request, so that an answer given during the call is not overwritten by
    // the waiting text.
    advertisingIdText->text = "Advertising id: waiting for the platform";
    std::weak_ptr<bool> alive = _alive;
    Ref<Text> target = advertisingIdText;
    AnalyticsSessionHelper::DefaultHelper().GetAdvertisingId(
        [alive, target](const std::string& advertisingId, bool limitAdTracking) {
            // The lock fails once the screen object is freed, the flag is false once OnDestroy has
            // run, and the target is tested in case the text is gone on its own.
            if (auto live = alive.lock(); !live || !*live || !target) return;
            target->text = "Advertising id: " + advertisingId +
                           (limitAdTracking ? "\nAd tracking: limited" : "\nAd tracking: enabled");
        });
}

void LumafexDebugScreen::ShowInformation() {
    if (informationTab) informationTab->SetActive(true);
    if (eventsTab) eventsTab->SetActive(false);
}

void LumafexDebugScreen::ShowEvents() {
    if (informationTab) informationTab->SetActive(false);
    if (eventsTab) eventsTab->SetActive(true);
}

void LumafexDebugScreen::SendStartEvent() {
    Lumafex::OnGameStarted(std::string(START_EVENT_LEVEL));
    Confirm(START_EVENT_SENT);
}

void LumafexDebugScreen::SendFinishEvent() {
    Lumafex::OnGameFinished(true, 0.0f, std::string(FINISH_EVENT_LEVEL), std::nullopt);
    Confirm(FINISH_EVENT_SENT);
}

void LumafexDebugScreen::SendCustomEvent() {
    AnalyticsProviderList providers;
    for (const std::string& name : customEventProviders) {
        // Unknown names are dropped, so a list holding nothing else sends an empty provider list,
        // the same as no names at all.
        if (auto provider = AnalyticsProviderFromName(name)) providers.push_back(*provider);
    }
    Lumafex::TrackCustomEvent(CUSTOM_EVENT_NAME, std::nullopt, std::nullopt, providers);
    Confirm(CUSTOM_EVENT_SENT);
}

void LumafexDebugScreen::Close() {
    GetWorld().Destroy(GetGameObject());
}

// Runs once the reporting call has returned and looks at no result from it. The log line is
// written even when the screen has no confirmation text.
void LumafexDebugScreen::Confirm(const char* message) {
    if (confirmationText) confirmationText->text = message;
    GetWorld().GetLog().Info(std::string("Lumafex diagnostics screen: ") + message);
}

}  // namespace tether

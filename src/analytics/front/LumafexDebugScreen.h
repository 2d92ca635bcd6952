#pragma once
// The hidden diagnostics screen, on the root of its template. An information tab shows the SDK
// versions and the advertising-id state; an events tab has three buttons that send a debug game
// start, game finish and custom event through the public operations and confirm each. Pointer
// presses on its buttons press them. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "analytics/front/AnalyticsProvider.h"
#include "platform/Scene.h"

namespace tether {

class Text;
class Button;

class LumafexDebugScreen : public Behaviour {
  public:
    static constexpr const char* START_EVENT_LEVEL = "(!)_START_EVENT_DEBUG_(!)";
    static constexpr const char* FINISH_EVENT_LEVEL = "(!)_FINISH_EVENT_DEBUG_(!)";
    static constexpr const char* CUSTOM_EVENT_NAME = "(!)_CUSTOM_EVENT_DEBUG_(!)";
    static constexpr const char* START_EVENT_SENT = "Start event sent successfully.";
    static constexpr const char* FINISH_EVENT_SENT = "Finish event sent successfully.";
    static constexpr const char* CUSTOM_EVENT_SENT = "Custom event sent successfully.";

    Ref<GameObject> informationTab;
    Ref<GameObject> eventsTab;
    Ref<Text> versionsText;
    Ref<Text> advertisingIdText;
    Ref<Text> confirmationText;
    // Provider names for the custom event; empty: the default list.
    std::vector<std::string> customEventProviders;

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

    void ShowInformation();
    void ShowEvents();
    void SendStartEvent();
    void SendFinishEvent();
    void SendCustomEvent();
    void Close();

    // The active button of this screen under a pointer position, or null.
    Button* ButtonAt(Vector3 pointer) const;

  private:
    void ShowVersions();
    void ShowAdvertisingId();
    void Confirm(const char* message);

    std::int64_t _openedOnFrame = -1;
    // Lets a late advertising-id answer see that the screen has gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace tether

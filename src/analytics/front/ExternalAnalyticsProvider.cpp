/*
 * Translates game and custom reports into progression and design events of the external SDK. The
 * constructor subscribes to three dispatcher notifications; their handlers build a Report and pass
 * it to Submit, which drops, queues or sends it according to _disabled and _ready. Initialize
 * settles which: it either disables the provider and unsubscribes, or starts the SDK, sends the
 * queue in arrival order and sets _ready. Until then the queue has no limit. Send needs _sdk, so
 * it may run only after Initialize has found the SDK.
 */
#include "analytics/front/ExternalAnalyticsProvider.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analytics/front/ReportDispatcher.h"
#include "platform/World.h"

namespace tether {

namespace {

// The SDK takes whole scores. The fraction is cut off; scores beyond the int range are held at
// its ends and a NaN counts as 0, so that no score is undefined to convert.
int WholeScore(float score) {
    if (std::isnan(score)) return 0;
    // The limits are doubles because a float cannot hold 2147483647: it would round up to
    // 2147483648, which no longer fits an int. So 12.9 gives 12, -3.7 gives -3 and 3e9 gives
    // 2147483647.
    constexpr double low = std::numeric_limits<int>::min();
    constexpr double high = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(std::trunc(static_cast<double>(score)), low, high));
}

}  // namespace

std::string ExternalAnalyticsProvider::Report::Describe() const {
    if (kind == Kind::Design) return "design event " + name;
    std::string text =
        std::string("progression event ") + ProgressionStatusName(status) + " " + name;
    if (hasScore) text += " (score " + std::to_string(score) + ")";
    return text;
}

ExternalAnalyticsProvider::ExternalAnalyticsProvider(ReportDispatcher& dispatcher,
                                                     AnalyticsLogger& logger)
    : _dispatcher(dispatcher), _logger(logger) {
    // The callbacks hold this provider's address, and the ids kept here are what Unsubscribe later
    // needs to remove them. Subscribing at construction lets reports made before Initialize reach
    // the queue.
    _gameStarted = _dispatcher.OnGameStartedEvent().Subscribe(
        [this](const std::string& level, const EventProperties&) { OnGameStarted(level); });
    _gameFinished = _dispatcher.OnGameFinishedEvent().Subscribe(
        [this](bool completed, float score, const std::string& level, const EventProperties&) {
            OnGameFinished(completed, score, level);
        });
    _customEvent = _dispatcher.OnTrackCustomEvent().Subscribe(
        [this](const std::string& name, const EventProperties&, const std::optional<std::string>&,
               const AnalyticsProviderList& providers) { OnCustomEvent(name, providers); });
}

// The dispatcher, which owns the notifications, ends its providers first.
ExternalAnalyticsProvider::~ExternalAnalyticsProvider() = default;

void ExternalAnalyticsProvider::Initialize(World& world, bool consent) {
    if (!consent) {
        _logger.Write(LOG_TAG, "External analytics disabled: no user consent");
        // The flag also stops a report that still reaches Submit; the clear drops what was queued
        // before consent was known.
        _disabled = true;
        _waiting.clear();
        Unsubscribe();
        return;
    }
    // An object of this name that is already in the world is used as it stands, so a repeated call
    // adds no second one.
    if (!world.Find(SDK_OBJECT_NAME)) {
        GameObject& sdkObject = world.CreateGameObject(SDK_OBJECT_NAME);
        world.DontDestroyOnLoad(sdkObject);
    }
    _sdk = world.GetServices().Find<IGameAnalyticsSdk>();
    if (!_sdk) {
        // Not one of the SDK's own states: a host without the SDK. Reports would pile up forever.
        _logger.Write(LOG_TAG, "External analytics SDK missing; its reports are dropped");
        _disabled = true;
        _waiting.clear();
        Unsubscribe();
        return;
    }
    _sdk->Initialize();
    _logger.Write(LOG_TAG, "External analytics started, " + std::to_string(_waiting.size()) +
                               " report(s) waiting");
    // Each report is moved out and popped before it is sent, so the queue may grow during Send.
    // _ready is still false here: a report submitted meanwhile joins the back of the queue and
    // this loop sends it too, after the older ones.
    while (!_waiting.empty()) {
        Report report = std::move(_waiting.front());
        _waiting.pop_front();
        Send(report);
    }
    _ready = true;
}

void ExternalAnalyticsProvider::OnGameStarted(const std::string& level) {
    Report report;
    report.status = ProgressionStatus::Start;
    report.name = level;
    Submit(std::move(report));
}

void ExternalAnalyticsProvider::OnGameFinished(bool completed, float score,
                                               const std::string& level) {
    Report report;
    report.status = completed ? ProgressionStatus::Complete : ProgressionStatus::Fail;
    report.name = level;
    report.hasScore = true;
    report.score = WholeScore(score);
    Submit(std::move(report));
}

// Acts only when the list names ExternalAnalytics. Only the event's name goes to the SDK; the
// subscription drops its properties and type.
void ExternalAnalyticsProvider::OnCustomEvent(const std::string& eventName,
                                              const AnalyticsProviderList& providers) {
    if (std::find(providers.begin(), providers.end(), AnalyticsProvider::ExternalAnalytics) ==
        providers.end()) {
        return;
    }
    Report report;
    report.kind = Report::Kind::Design;
    report.name = eventName;
    Submit(std::move(report));
}

// _disabled is tested first, since a disabled provider never becomes ready and would otherwise
// queue every report.
void ExternalAnalyticsProvider::Submit(Report report) {
    if (_disabled) return;
    if (!_ready) {
        _logger.Write(LOG_TAG, "Queued " + report.Describe());
        _waiting.push_back(std::move(report));
        return;
    }
    Send(report);
}

// A progression event carries a score only if hasScore is set, so a finished game with score 0
// still sends its 0, while a started game sends none.
void ExternalAnalyticsProvider::Send(const Report& report) {
    if (report.kind == Report::Kind::Design) {
        _sdk->AddDesignEvent(report.name);
    } else if (report.hasScore) {
        _sdk->AddProgressionEvent(report.status, report.name, report.score);
    } else {
        _sdk->AddProgressionEvent(report.status, report.name);
    }
    _logger.Write(LOG_TAG, "Sent " + report.Describe());
}

void ExternalAnalyticsProvider::Unsubscribe() {
    _dispatcher.OnGameStartedEvent().Unsubscribe(_gameStarted);
    _dispatcher.OnGameFinishedEvent().Unsubscribe(_gameFinished);
    _dispatcher.OnTrackCustomEvent().Unsubscribe(_customEvent);
}

}  // namespace tether

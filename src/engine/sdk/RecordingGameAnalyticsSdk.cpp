/*
 * Keeps analytics calls in a list and marks each report by whether the start had succeeded when it
 * was made. Initialize either settles the start at once or leaves it pending for
 * CompletePendingStart, and both event kinds go through Record, which sets the mark, logs and
 * stores.
 */
#include "engine/sdk/RecordingGameAnalyticsSdk.h"

#include "engine/sdk/MaskedSecret.h"

namespace tether {

std::string RecordingGameAnalyticsSdk::Report::Describe() const {
    std::string text;
    if (kind == Kind::Design) {
        text = "Design " + name;
    } else {
        text = std::string("Progression ") + ProgressionStatusName(status) + " " + name;
        // A flag marks the score's presence, so a score of 0 is still printed.
        if (hasScore) text += " score " + std::to_string(score);
    }
    if (dropped) text += " (dropped: not initialised)";
    return text;
}

RecordingGameAnalyticsSdk::RecordingGameAnalyticsSdk(GameAnalyticsSettings settings, Log* log)
    : _settings(std::move(settings)), _log(log) {}

void RecordingGameAnalyticsSdk::Initialize() {
    ++_initializeCalls;
    if (_log)
        _log->Info("GameAnalytics: Initialize (game key " + MaskedSecret(_settings.gameKey) +
                   ", secret key " + MaskedSecret(_settings.secretKey) + ")");
    // Only a flag is kept, so several held calls are settled by one completion.
    if (_completion == Completion::Held) {
        _startPending = true;
        return;
    }
    // Success sticks: a later failing start neither undoes it nor logs a failure.
    _initialized = _initialized || _startSucceeds;
    if (_log && !_initialized) _log->Info("GameAnalytics: start failed");
}

bool RecordingGameAnalyticsSdk::CompletePendingStart() {
    if (!_startPending) return false;
    _startPending = false;
    // The outcome is read now, not at Initialize, so SetStartSucceeds still counts while the start
    // is held.
    _initialized = _initialized || _startSucceeds;
    if (_log) _log->Info(_initialized ? "GameAnalytics: started" : "GameAnalytics: start failed");
    return true;
}

void RecordingGameAnalyticsSdk::AddProgressionEvent(ProgressionStatus status,
                                                    const std::string& progression01) {
    Report report;
    report.status = status;
    report.name = progression01;
    Record(std::move(report));
}

void RecordingGameAnalyticsSdk::AddProgressionEvent(ProgressionStatus status,
                                                    const std::string& progression01, int score) {
    Report report;
    report.status = status;
    report.name = progression01;
    report.hasScore = true;
    report.score = score;
    Record(std::move(report));
}

void RecordingGameAnalyticsSdk::AddDesignEvent(const std::string& eventName) {
    Report report;
    report.kind = Report::Kind::Design;
    report.name = eventName;
    Record(std::move(report));
}

void RecordingGameAnalyticsSdk::Record(Report report) {
    // Fixed at the time of the call; a start that succeeds later does not turn earlier reports
    // into accepted ones.
    report.dropped = !_initialized;
    if (_log) _log->Info("GameAnalytics: " + report.Describe());
    _reports.push_back(std::move(report));
}

std::vector<RecordingGameAnalyticsSdk::Report> RecordingGameAnalyticsSdk::AcceptedReports() const {
    std::vector<Report> accepted;
    for (const Report& report : _reports) {
        if (!report.dropped) accepted.push_back(report);
    }
    return accepted;
}

}  // namespace tether

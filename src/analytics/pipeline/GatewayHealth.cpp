#include "analytics/pipeline/GatewayHealth.h"

#include "analytics/pipeline/UploadQueue.h"

namespace tether {

bool GatewayHealth::IsGatewayFailure(bool success, long status) {
    if (success) return false;
    return status == 0 || status == 429 || status >= 500;
}

bool GatewayHealth::MayStart(int inFlight, int maxInFlight, double now) const {
    if (!_failing) return inFlight < maxInFlight;
    // Uploads that were already on their way when the gateway began failing end first.
    return inFlight == 0 && now >= _nextProbeAt;
}

void GatewayHealth::Started() {
    if (_failing) _probeInFlight = true;
}

void GatewayHealth::Answered(bool success, long status, double now) {
    bool wasProbe = _probeInFlight;
    _probeInFlight = false;
    if (!IsGatewayFailure(success, status)) {
        // Any answer that is not the gateway's own failure shows it is there.
        _failing = false;
        _failures = 0;
        return;
    }
    if (!_failing) {
        _failing = true;
        _failures = 1;
    } else if (wasProbe) {
        ++_failures;
    } else {
        // One of the uploads already in flight when failing began: the schedule stays.
        return;
    }
    _nextProbeAt = now + UploadQueue::BackOffDelay(_failures);
}

void GatewayHealth::Abandoned() {
    _probeInFlight = false;
}

}  // namespace tether

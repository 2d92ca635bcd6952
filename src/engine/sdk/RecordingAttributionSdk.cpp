/*
 * Reads the token afresh at each start, and counts as started only with a non-empty token and
 * success switched on.
 */
#include "engine/sdk/RecordingAttributionSdk.h"

#include "engine/sdk/MaskedSecret.h"

namespace tether {

void RecordingAttributionSdk::Start(TokenSource tokenSource) {
    ++_startCalls;
    _token = tokenSource ? tokenSource() : std::string();
    // Assigned outright, so a failed restart clears an earlier success.
    _started = _startSucceeds && !_token.empty();
    if (_log) {
        _log->Info("Attribution: Start (app token " + MaskedSecret(_token) + ")" +
                   (_started         ? ""
                    : _token.empty() ? ": no app token"
                                     : ": start failed"));
    }
}

}  // namespace tether

/*
 * Both methods read the loaded settings and give an empty string before those are set; only
 * GetToken removes spaces, so the stored copy keeps them.
 */
#include "analytics/front/LumafexState.h"

#include <algorithm>

namespace tether {

std::string LumafexState::GetToken() const {
    if (!_settings) return {};
    std::string token = _settings->androidAttributionToken;
    std::erase(token, ' ');
    return token;
}

std::string LumafexState::GetAndStoreToken() {
    _token = _settings ? _settings->androidAttributionToken : std::string();
    return _token;
}

}  // namespace tether

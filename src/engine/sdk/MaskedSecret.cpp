/*
 * Cuts a secret down for logging; under four characters the division gives 0, leaving only the
 * ellipsis.
 */
#include "engine/sdk/MaskedSecret.h"

#include <algorithm>

namespace tether {

std::string MaskedSecret(std::string_view secret) {
    if (secret.empty()) return "(none)";
    std::size_t shown = std::min<std::size_t>(4, secret.size() / 4);
    return std::string(secret.substr(0, shown)) + "\u2026";
}

}  // namespace tether

#pragma once
// Keys, tokens and secrets as log lines show them: a short prefix to tell them apart, never the
// whole value.

#include <string>
#include <string_view>

namespace tether {

// "d3m0a11c0ffee5eed0f1a7e5a2b4c6d8" -> "d3m0…": at most four characters and at most a quarter of
// the value; "(none)" for an empty one.
std::string MaskedSecret(std::string_view secret);

}  // namespace tether

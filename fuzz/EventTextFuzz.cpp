// Any bytes as a text or a ready JSON fragment in an event: the line stays one line, and a text
// always comes out as a JSON string that parses.

#include <nlohmann/json.hpp>
#include <string>

#include "FuzzTargets.h"
#include "analytics/events/detail/JsonText.h"

namespace tether::fuzz {

int EventTextOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string text;
    detail::AppendJsonString(text, bytes);
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_string()) __builtin_trap();
    std::string fragment;
    detail::AppendJsonFragment(fragment, bytes);
    for (const std::string* line : {&text, &fragment}) {
        if (line->find('\n') != std::string::npos || line->find('\r') != std::string::npos)
            __builtin_trap();
    }
    return 0;
}

}  // namespace tether::fuzz

#ifdef TETHER_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tether::fuzz::EventTextOneInput(data, size);
}
#endif

/*
 * Writes analytics values as JSON text by appending to one string. One form makes each entry a
 * member of a single object and can attach two ready-made JSON objects under "data" and "cvars";
 * the other flattens entries into numbered key and value pairs. Keys and texts go through the
 * shared JSON helpers, which do the quoting.
 */
#include "analytics/events/AnalyticsUtil.h"

#include "analytics/events/detail/JsonText.h"

namespace tether {

namespace {

void AppendValue(std::string& out, const AnalyticsValue& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // An entry without a value becomes an empty string, not null, and its key stays in the
            // output.
            if constexpr (std::is_same_v<T, std::monostate>) {
                out += "\"\"";
            } else if constexpr (std::is_same_v<T, std::string>) {
                detail::AppendJsonString(out, v);
            } else if constexpr (std::is_same_v<T, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::int32_t> ||
                                 std::is_same_v<T, std::int64_t>) {
                // Both integer widths are widened to 64 bits, so they share one AppendNumber call
                // without loss.
                detail::AppendNumber(out, static_cast<std::int64_t>(v));
            } else {
                detail::AppendNumber(out, v);
            }
        },
        value);
}

}  // namespace

std::string AnalyticsUtil::ConvertDictionaryToJson(
    const AnalyticsDictionary& values, const std::optional<std::string>& dataJson,
    const std::optional<std::string>& customVariables) {
    std::string out;
    // Only an estimate to avoid regrowth: three entries and no attachments reserve 64 + 3 * 48 =
    // 208 bytes, and longer output still fits by growing.
    out.reserve(64 + values.Size() * 48 + (dataJson ? dataJson->size() : 0) +
                (customVariables ? customVariables->size() : 0));
    out += '{';
    bool first = true;
    for (const auto& [key, value] : values) {
        if (!first) out += ',';
        first = false;
        detail::AppendJsonString(out, key);
        out += ':';
        AppendValue(out, value);
    }
    // With no values before them, the members start the object: no comma ahead of them.
    if (ValidateJson(dataJson)) {
        out += first ? "\"data\":" : ",\"data\":";
        first = false;
        detail::AppendJsonFragment(out, *dataJson);
    }
    if (ValidateJson(customVariables)) {
        out += first ? "\"cvars\":" : ",\"cvars\":";
        detail::AppendJsonFragment(out, *customVariables);
    }
    out += '}';
    return out;
}

std::string AnalyticsUtil::ConvertDictionaryToCustomVarJson(
    const AnalyticsDictionary& customVariables) {
    std::string out = "{";
    std::size_t i = 0;
    for (const auto& [key, value] : customVariables) {
        if (i > 0) out += ',';
        // Numbers follow the iteration order from zero: a first entry "mode" with the text "easy"
        // gives "c0_key":"mode","c0_val":"easy". Values are always written as strings here,
        // numbers and bools included.
        std::string index = std::to_string(i);
        out += "\"c" + index + "_key\":";
        detail::AppendJsonString(out, key);
        out += ",\"c" + index + "_val\":";
        detail::AppendJsonString(out, detail::ValueText(value));
        ++i;
    }
    out += '}';
    return out;
}

bool AnalyticsUtil::ValidateJson(const std::optional<std::string>& text) {
    // Looks only at the outermost characters: "{}" passes, while "[1]", an empty text or one with
    // a space before the brace does not. Testing for presence first is what lets callers
    // dereference the optional after a true result.
    return text && !text->empty() && text->front() == '{' && text->back() == '}';
}

}  // namespace tether

#include "collector/UploadReader.h"

#include <nlohmann/json.hpp>

#include "collector/BatchText.h"
#include "json/ParseJson.h"

namespace tether {

namespace {

using json = nlohmann::json;

// Days from 1970-01-01 to the date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    auto yearOfEra = static_cast<unsigned>(year - era * 400);
    unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

std::string Text(const json& event, const char* key) {
    auto found = event.find(key);
    return found != event.end() && found->is_string() ? found->get<std::string>() : "";
}

}  // namespace

bool ParseCreatedAt(std::string_view text, std::int64_t& unixMs) {
    // yyyy-MM-ddTHH:mm:ss.fffZ
    if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.' || text[23] != 'Z') {
        return false;
    }
    auto number = [&](std::size_t at, std::size_t digits, int& out) {
        out = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    int year, month, day, hour, minute, second, millisecond;
    if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day) || !number(11, 2, hour) ||
        !number(14, 2, minute) || !number(17, 2, second) || !number(20, 3, millisecond)) {
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    std::int64_t days =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    unixMs = ((days * 24 + hour) * 60 + minute) * 60'000LL + second * 1000LL + millisecond;
    return true;
}

std::string ReadUpload(IngestBatch& batch, int maxNestingDepth) {
    const std::string& body = batch.body;
    // Checked on the text before the parser builds anything, so that no walk of the parsed
    // value can recurse deep enough to overflow a serving thread's stack.
    BatchText text = ScanBatch(body, maxNestingDepth);
    if (text.depth > maxNestingDepth)
        return "the body nests deeper than " + std::to_string(maxNestingDepth) + " levels";

    // The keys of every object open at the moment, and the key each is at, to name a repeat.
    std::vector<std::vector<std::string>> openKeys;
    std::size_t element = 0;
    std::string repeated;
    json::parser_callback_t watchKeys = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                if (openKeys.empty()) ++element;
                openKeys.emplace_back();
                break;
            case json::parse_event_t::key: {
                const std::string& key = parsed.get_ref<const std::string&>();
                std::vector<std::string>& keys = openKeys.back();
                if (repeated.empty() && std::find(keys.begin(), keys.end(), key) != keys.end()) {
                    std::string path;
                    for (std::size_t level = 0; level + 1 < openKeys.size(); ++level)
                        path += openKeys[level].back() + ".";
                    repeated = "event " + std::to_string(element - 1) + " has the key \"" + path +
                               key + "\" twice";
                }
                keys.push_back(key);
                break;
            }
            case json::parse_event_t::object_end:
                openKeys.pop_back();
                break;
            default:
                break;
        }
        return true;
    };
    json parsed;
    try {
        parsed = json::parse(body, watchKeys);
    } catch (const json::exception&) {
        return "the body is not valid JSON";
    }
    if (!parsed.is_array()) return "the body is not a JSON array";
    if (text.elements.size() != parsed.size()) return "the body is not valid JSON";
    for (const auto& event : parsed) {
        if (!event.is_object()) return "every element must be a JSON object";
        auto id = event.find("id");
        if (id == event.end() || !id->is_string() || id->get_ref<const std::string&>().empty())
            return "every event needs a string \"id\"";
    }
    if (!repeated.empty()) return repeated;

    batch.events.clear();
    batch.events.reserve(parsed.size());
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const json& event = parsed[i];
        IngestEvent read;
        read.raw = text.elements[i];
        read.id = event["id"].get<std::string>();
        read.name = Text(event, "name");
        read.type = Text(event, "type");
        read.userId = Text(event, "user_id");
        read.sessionId = Text(event, "session_id");
        if (!ParseCreatedAt(Text(event, "created_at"), read.createdAtMs)) read.createdAtMs = 0;
        batch.events.push_back(std::move(read));
    }
    return "";
}

}  // namespace tether

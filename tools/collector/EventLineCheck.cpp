/*
 * Checks one event line against the line format's table and gathers what deviates as problems in a
 * report, each under the key it concerns. The line must first pass as JSON; only then is it split
 * into members by scanning, and the later steps lean on that: they read a value's kind from its
 * first character and do not check its syntax again. Text that is not JSON, or not an object, ends
 * the check with one problem. Otherwise the check carries on past each problem: values first,
 * member by member, then the order of the known members, then the fields that are missing.
 */
#include "collector/EventLineCheck.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>

#include "analytics/lineformat/EventLineFormat.h"
#include "collector/UploadReader.h"
#include "json/ParseJson.h"
#include "platform/Uuid.h"

namespace tether {

namespace {

using json = nlohmann::json;

// The line format's own table: its keys, their order and the kind of each value.
using Rule = lineformat::Kind;
using Field = lineformat::Field;
using DataMember = lineformat::DataMember;
using lineformat::FIELDS;
using lineformat::GAME_DATA;

// Says where a text stops being JSON, without building it, so that no depth of nesting can
// exhaust the stack.
class Acceptor : public nlohmann::json_sax<json> {
  public:
    // Set by parse_error alone; the other callbacks return true, which tells the parser to go on,
    // and keep nothing of what they are given.
    std::string error;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        error = JsonErrorMessage(e);
        // False ends the parse at the first error, so the message is about the earliest place the
        // text goes wrong.
        return false;
    }
};

// Fills text with the text of a JSON string value; false when the value is no string. The line
// has been accepted as JSON, so a string without escapes is its own text.
bool StringValue(std::string_view value, std::string& text) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
    if (value.find('\\') == std::string_view::npos) {
        text.assign(value.substr(1, value.size() - 2));
        return true;
    }
    json parsed;
    if (!ParseJson(value, parsed) || !parsed.is_string()) return false;
    text = parsed.get<std::string>();
    return true;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Splits the text of a JSON object that has already been accepted into its members, in order.
// Values are skipped by scanning, not parsed, so nesting costs nothing.
bool SplitObject(std::string_view text, std::vector<EventLineMember>& members) {
    // The one cursor of the scan: the lambdas below move it, and each expects it where the
    // previous step left it. The punctuation is stepped over without a look, which holds only
    // because the text was accepted as JSON beforehand.
    std::size_t at = 0;
    auto skipSpace = [&] {
        while (at < text.size() && IsSpace(text[at])) ++at;
    };
    auto skipString = [&] {
        for (++at; at < text.size() && text[at] != '"'; ++at) {
            if (text[at] == '\\') ++at;
        }
        ++at;
    };
    skipSpace();
    if (at >= text.size() || text[at] != '{') return false;
    ++at;
    skipSpace();
    // An empty object has to return here, since the loop below expects a key at once.
    if (at < text.size() && text[at] == '}') return true;
    while (at < text.size()) {
        skipSpace();
        std::size_t keyStart = at;
        skipString();
        std::string key;
        if (!StringValue(text.substr(keyStart, at - keyStart), key)) return false;
        skipSpace();
        ++at;  // ':'
        skipSpace();
        std::size_t valueStart = at;
        // Brackets open within the value. For [1,{"b":2}] it goes 1, 2, 1, 0, and the value ends
        // just after the bracket that brings it back to 0. Braces and square brackets share the
        // count, which is enough for text known to be well formed.
        int depth = 0;
        while (at < text.size()) {
            char c = text[at];
            if (c == '"') {
                // Strings are passed over whole, so a bracket or comma inside one is not counted.
                // At depth 0 the string was the value itself.
                skipString();
                if (depth == 0) break;
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if (c == '}' || c == ']') {
                // This bracket closes the enclosing object, not the value: in {"a":3} the value 3
                // ends here and the brace is left for the check after the loop.
                if (depth == 0) break;
                if (--depth == 0) {
                    ++at;
                    break;
                }
            }
            if (depth == 0 && (c == ',' || IsSpace(c))) break;
            ++at;
        }
        members.push_back({std::move(key), std::string(text.substr(valueStart, at - valueStart))});
        skipSpace();
        if (at >= text.size() || text[at] == '}') return true;
        ++at;  // ','
    }
    return false;
}

// The first character settles the kind of an accepted JSON value; what remains for the default is
// a digit or a minus sign. The names are worded to follow "got" in a message, and CheckValue also
// compares against them, so a change here must be made there too.
const char* KindOf(const std::string& value) {
    switch (value.empty() ? ' ' : value[0]) {
        case '"':
            return "a string";
        case '{':
            return "an object";
        case '[':
            return "an array";
        case 't':
        case 'f':
            return "a bool";
        case 'n':
            return "null";
        default:
            return "a number";
    }
}

// Matches the shape first, where d stands for a digit and other characters for themselves, then
// the ranges. The arithmetic on the digits relies on the shape having passed.
bool IsTimestamp(std::string_view text) {
    constexpr std::string_view FORM = "dddd-dd-ddTdd:dd:dd.dddZ";
    if (text.size() != FORM.size()) return false;
    for (std::size_t i = 0; i < FORM.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (FORM[i] == 'd' ? !digit : text[i] != FORM[i]) return false;
    }
    auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    if (month < 1 || month > 12 || day < 1) return false;
    // 2024 and 2000 have a 29 February, 1900 and 2023 do not.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > DAYS[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
    // Hour 24 and second 60 are refused, so a leap second does not pass.
    return number(11, 2) < 24 && number(14, 2) < 60 && number(17, 2) < 60;
}

// Compares with each whole entry of a list separated by '|': for "a|bc" it tries a, then bc, so b
// does not match. At the last entry end is npos, and substr cuts the overlong length at the end of
// the list.
bool IsAllowed(const std::string& text, std::string_view allowed) {
    for (std::size_t start = 0;;) {
        std::size_t end = allowed.find('|', start);
        if (allowed.substr(start, end - start) == text) return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

// Turns the same '|' list into text for a message: a|bc becomes "a", "bc".
std::string Quoted(std::string_view allowed) {
    std::string list;
    for (std::size_t start = 0;;) {
        std::size_t end = allowed.find('|', start);
        if (!list.empty()) list += ", ";
        list += json(std::string(allowed.substr(start, end - start))).dump();
        if (end == std::string_view::npos) return list;
        start = end + 1;
    }
}

// Writes into the report it is given, which must outlive it. An empty key marks a problem of the
// line as a whole; members of the nested objects are reported as data.KEY and cvars.KEY.
class Checker {
  public:
    explicit Checker(EventLineReport& report) : _report(report) {}

    void Add(std::string key, std::string message) {
        _report.problems.push_back({std::move(key), std::move(message)});
    }

    // Checks one value against a rule; the rules of objects are the caller's.
    void CheckValue(const std::string& key, const std::string& value, Rule rule,
                    std::string_view allowed = {}) {
        const char* kind = KindOf(value);
        auto expect = [&](const char* wanted) {
            Add(key, std::string("expected ") + wanted + ", got " + kind);
        };
        switch (rule) {
            case Rule::Text:
            case Rule::NonEmptyText:
            case Rule::Uuid:
            case Rule::Timestamp:
            case Rule::OneOf: {
                std::string text;
                if (!StringValue(value, text)) return expect("a string");
                if (rule == Rule::NonEmptyText && text.empty()) Add(key, "is empty");
                if (rule == Rule::Uuid && !IsUuid(text))
                    Add(key, "not a random UUID in its 36-character hyphenated lower-case form");
                if (rule == Rule::Timestamp && !IsTimestamp(text))
                    Add(key, "not a UTC time of the form yyyy-MM-ddTHH:mm:ss.fffZ");
                if (rule == Rule::OneOf && !IsAllowed(text, allowed))
                    Add(key, "expected " + Quoted(allowed) + ", got " + value);
                return;
            }
            case Rule::Integer:
            case Rule::Count: {
                // Goes by how the number is written, not by its value: 1.0 and 1e3 are refused
                // although both are whole.
                if (std::string_view(kind) != "a number" ||
                    value.find_first_of(".eE") != std::string::npos)
                    return expect("an integer");
                std::int64_t number = 0;
                auto [end, failed] =
                    std::from_chars(value.data(), value.data() + value.size(), number);
                // Parsed as 64 bits so that 2147483648 is read and then found too large; a number
                // beyond even 64 bits makes from_chars fail and gets the same message.
                if (failed != std::errc() || number > INT32_MAX || number < INT32_MIN) {
                    Add(key, "does not fit a 32-bit integer");
                } else if (rule == Rule::Count && number < 0) {
                    Add(key, "is negative");
                }
                return;
            }
            case Rule::Number:
                if (std::string_view(kind) != "a number") expect("a number");
                return;
            case Rule::Bool:
                if (std::string_view(kind) != "a bool") expect("true or false");
                return;
            case Rule::Object:
            case Rule::CustomVariables:
                if (value[0] != '{') expect("an object");
                return;
        }
    }

    // Looks up the members that the table lists for this event. Members of data that the table
    // does not list are passed over in silence, and an event without rows in the table has nothing
    // checked here.
    void CheckData(const std::string& value, const std::string& eventName) {
        std::vector<EventLineMember> members;
        SplitObject(value, members);
        for (const DataMember& wanted : GAME_DATA) {
            if (eventName != wanted.eventName) continue;
            std::string key = "data." + std::string(wanted.key);
            auto found = std::find_if(members.begin(), members.end(),
                                      [&](const auto& member) { return member.key == wanted.key; });
            if (found == members.end()) {
                Add(key, "missing (" + std::string(wanted.eventName) + " carries it)");
            } else {
                CheckValue(key, found->value, wanted.kind);
            }
        }
    }

    void CheckCustomVariables(const std::string& value) {
        std::vector<EventLineMember> members;
        SplitObject(value, members);
        for (std::size_t i = 0; i < members.size(); ++i) {
            // The name follows from the position alone: members 0, 1, 2 must be c0_key, c0_val,
            // c1_key. One left out therefore shifts those after it, and they are reported as well.
            std::string wanted = "c" + std::to_string(i / 2) + (i % 2 == 0 ? "_key" : "_val");
            std::string key = "cvars." + members[i].key;
            if (members[i].key != wanted) {
                Add(key,
                    "expected " + wanted +
                        " here: custom variables are numbered pairs c0_key, c0_val, c1_key, ...");
            }
            if (members[i].value[0] != '"') {
                Add(key,
                    std::string("expected a string (every custom variable is sent as text), got ") +
                        KindOf(members[i].value));
            }
        }
        // With three members the last should be c1_key, and 3 / 2 = 1 names the c1_val it lacks.
        if (members.size() % 2 == 1) {
            Add("cvars." + members.back().key,
                "has no c" + std::to_string(members.size() / 2) + "_val after it");
        }
    }

  private:
    EventLineReport& _report;
};

// Marks the fewest members out of order: those outside the longest run that is in order.
void CheckOrder(const std::vector<std::pair<const EventLineMember*, std::size_t>>& placed,
                Checker& checker) {
    std::size_t count = placed.size();
    // length[i] is the longest ordered run that ends at member i, and previous[i] the member
    // before it in that run, with count meaning none. For places 0, 3, 1, 2 the lengths become 1,
    // 2, 2, 3; walking back from the last marks 2, 1 and 0, so only the member at place 3 is
    // reported. The quadratic cost stays small because the caller places each known field at most
    // once.
    std::vector<std::size_t> length(count, 1), previous(count, count);
    std::size_t best = 0;
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (placed[j].second < placed[i].second && length[j] + 1 > length[i]) {
                length[i] = length[j] + 1;
                previous[i] = j;
            }
        }
        if (length[i] > length[best]) best = i;
    }
    std::vector<bool> inOrder(count, false);
    for (std::size_t i = best; count > 0 && i < count; i = previous[i]) inOrder[i] = true;
    for (std::size_t i = 0; i < count; ++i) {
        if (inOrder[i]) continue;
        // Name the member it should follow: the nearest field before it in the list.
        const EventLineMember* after = nullptr;
        // The search covers the members present in the line, out of order or not. When none of
        // them comes earlier in the field list, the member belongs first.
        std::size_t afterPosition = 0;
        for (const auto& [member, position] : placed) {
            if (position < placed[i].second && (!after || position > afterPosition)) {
                after = member;
                afterPosition = position;
            }
        }
        checker.Add(placed[i].first->key, after
                                              ? "out of order: belongs after \"" + after->key + "\""
                                              : std::string("out of order: belongs first"));
    }
}

}  // namespace

// Gives the first member of this key whose value is a string, decoded. Empty text can mean a
// missing key, a value of another kind or a string that is empty.
std::string EventLineReport::Text(std::string_view key) const {
    for (const EventLineMember& member : members) {
        std::string text;
        if (member.key == key && StringValue(member.value, text)) return text;
    }
    return {};
}

EventLineReport CheckEventLine(std::string_view line) {
    EventLineReport report;
    Checker checker(report);
    // The collector's own reader takes the same JSON at a third of the parser's cost; the
    // parser is asked only to say where a line that is not JSON goes wrong.
    if (!IsJsonText(line)) {
        // Nothing but the message comes out of this second pass; the line is already refused.
        Acceptor acceptor;
        json::sax_parse(line, &acceptor);
        checker.Add("", "not valid JSON: " + acceptor.error);
        return report;
    }
    if (!SplitObject(line, report.members)) {
        checker.Add("", "not a JSON object");
        return report;
    }

    // Known members, first of each key, with their places in the field list.
    std::map<std::string, int> seen;
    // Points into report.members, which must not grow or move from here on; the checks below add
    // only to the problems.
    std::vector<std::pair<const EventLineMember*, std::size_t>> placed;
    // Read before the loop because data may stand ahead of name in a line that is out of order,
    // and its check needs the event's name.
    std::string eventName = report.Text("name");
    for (const EventLineMember& member : report.members) {
        const Field* field = lineformat::FindField(member.key);
        if (!field) {
            checker.Add(member.key, "not a field of an event line");
            continue;
        }
        // Only the first of a repeated key is checked and placed, which keeps the places distinct
        // for CheckOrder.
        if (seen[member.key]++ > 0) {
            checker.Add(member.key, "appears more than once");
            continue;
        }
        // The enumerator's value serves as the place, so the enumerators must follow the order of
        // the fields in a line.
        placed.emplace_back(&member, static_cast<std::size_t>(field->key));
        checker.CheckValue(member.key, member.value, field->kind, field->allowed);
        // CheckValue has already reported a wrong kind here. Going on with data of 5 would add a
        // "missing" problem for each member the event carries.
        if (member.value[0] != '{') continue;
        if (field->kind == Rule::Object) checker.CheckData(member.value, eventName);
        if (field->kind == Rule::CustomVariables) checker.CheckCustomVariables(member.value);
    }
    CheckOrder(placed, checker);
    for (const Field& field : FIELDS) {
        std::string name(field.name);
        if (field.presence == lineformat::Presence::Always && !seen.count(name)) {
            checker.Add(name, "missing");
        }
    }
    // Whether data is required depends on the event: it is missing only if the table has a row for
    // this event's name. The break gives one problem for the whole object instead of one for each
    // row.
    std::string data(lineformat::FieldOf(lineformat::Key::Data).name);
    if (!seen.count(data)) {
        for (const DataMember& wanted : GAME_DATA) {
            if (eventName == wanted.eventName) {
                checker.Add(data, "missing (" + eventName + " carries a data object)");
                break;
            }
        }
    }
    return report;
}

}  // namespace tether

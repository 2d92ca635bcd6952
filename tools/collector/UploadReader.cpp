#include "collector/UploadReader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <deque>
#include <limits>
#include <memory>
#include <unordered_set>

#include "analytics/lineformat/EventLineFormat.h"

namespace tether {

namespace {

// Days from 1970-01-01 to the date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    auto yearOfEra = static_cast<unsigned>(year - era * 400);
    unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void AppendUtf8(std::string& out, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// How deep the body's brackets nest, counted on its text alone (quotes and escapes followed,
// nothing else checked); stops once past maxDepth. A body that is not JSON but nests too deep
// is refused for its depth, as it always was.
int DepthOfText(std::string_view body, int maxDepth) {
    int deepest = 0;
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
            if (depth > maxDepth) return deepest;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// The members of an event that the store keeps in columns of their own.
enum class Column { None, Id, Name, Type, UserId, SessionId, CreatedAt };

struct ColumnKey {
    Column column;
    std::string_view name;
};
constexpr std::array<ColumnKey, 6> COLUMN_KEYS{{
    {Column::Id, lineformat::FieldOf(lineformat::IDENTITY).name},
    {Column::Name, lineformat::FieldOf(lineformat::Key::Name).name},
    {Column::Type, lineformat::FieldOf(lineformat::Key::Type).name},
    {Column::UserId, lineformat::FieldOf(lineformat::Key::UserId).name},
    {Column::SessionId, lineformat::FieldOf(lineformat::Key::SessionId).name},
    {Column::CreatedAt, lineformat::FieldOf(lineformat::Key::CreatedAt).name},
}};

Column ColumnOf(std::string_view key) {
    for (const ColumnKey& column : COLUMN_KEYS) {
        if (key == column.name) return column.column;
    }
    return Column::None;
}

// One pass over an upload's text that accepts exactly what a strict JSON parser accepts
// (RFC 8259, well-formed UTF-8, paired surrogates, numbers that fit a double), and while it
// goes keeps each top-level element's text and columns and every object's keys, so that
// nothing is built that the store does not keep. No recursion: the nesting is a stack.
class UploadScanner {
  public:
    UploadScanner(std::string_view body, int maxDepth, std::vector<IngestEvent>& events)
        : _at(body.data()), _end(body.data() + body.size()), _maxDepth(maxDepth), _events(events) {}

    enum class Result { Read, NotJson, TooDeep };
    Result Scan();

    bool topIsArray = false;
    std::string elementProblem;  // the first element that is no event, or has no id
    std::string repeated;        // the first key given twice in one object

  private:
    struct Open {
        bool isObject;
        std::size_t firstKey;    // where its keys start in _keys
        std::string_view atKey;  // the key whose value is being read
        std::unique_ptr<std::unordered_set<std::string_view>> many;  // its keys, once it has many
    };
    static constexpr std::size_t MANY_KEYS = 32;

    bool AtEnd() const { return _at == _end; }
    void SkipSpace() {
        while (_at != _end && IsSpace(*_at)) ++_at;
    }
    bool ReadString(std::string* text, bool& escaped);
    bool ReadKey();
    bool ReadNumber();
    bool ReadLiteral(std::string_view word);
    void StartElement();
    void EndElement();
    void StartObjectValue(std::string_view key);
    void Close();
    // Where the string value about to be read goes, when it is one of the event's columns.
    std::string* ColumnText();

    const char* _at;
    const char* _end;
    const int _maxDepth;
    std::vector<IngestEvent>& _events;
    std::vector<Open> _open;
    std::vector<std::string_view> _keys;  // of every open object, innermost last
    std::deque<std::string> _unescaped;   // keys that were written with escapes
    // The element being read, when it is an object.
    const char* _elementStart = nullptr;
    bool _elementIsObject = false;
    bool _elementHasId = false;
    std::string _createdAt;
    Column _column = Column::None;  // of the value about to be read, in an event's own object
};

bool UploadScanner::ReadString(std::string* text, bool& escaped) {
    ++_at;  // the opening quote
    const char* run = _at;
    escaped = false;
    while (true) {
        // Plain bytes go by in a run; only quotes, escapes, controls and UTF-8 stop it.
        while (_at != _end) {
            auto byte = static_cast<unsigned char>(*_at);
            if (byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x80) break;
            ++_at;
        }
        if (AtEnd()) return false;
        auto byte = static_cast<unsigned char>(*_at);
        if (byte == '"') {
            if (text) text->append(run, _at);
            ++_at;
            return true;
        }
        if (byte < 0x20) return false;
        if (byte >= 0x80) {
            // Well-formed UTF-8 only: no overlong forms, no surrogates, nothing past U+10FFFF.
            std::size_t length = 0;
            unsigned char low = 0x80, high = 0xBF;
            if (byte >= 0xC2 && byte <= 0xDF) {
                length = 2;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                length = 3;
                if (byte == 0xE0) low = 0xA0;
                if (byte == 0xED) high = 0x9F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                length = 4;
                if (byte == 0xF0) low = 0x90;
                if (byte == 0xF4) high = 0x8F;
            } else {
                return false;
            }
            if (static_cast<std::size_t>(_end - _at) < length) return false;
            for (std::size_t i = 1; i < length; ++i) {
                auto next = static_cast<unsigned char>(_at[i]);
                if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return false;
            }
            _at += length;
            continue;
        }
        // An escape.
        escaped = true;
        if (text) text->append(run, _at);
        if (_end - _at < 2) return false;
        char kind = _at[1];
        _at += 2;
        char simple = 0;
        switch (kind) {
            case '"':
            case '\\':
            case '/':
                simple = kind;
                break;
            case 'b':
                simple = '\b';
                break;
            case 'f':
                simple = '\f';
                break;
            case 'n':
                simple = '\n';
                break;
            case 'r':
                simple = '\r';
                break;
            case 't':
                simple = '\t';
                break;
            case 'u':
                break;
            default:
                return false;
        }
        if (kind != 'u') {
            if (text) *text += simple;
            run = _at;
            continue;
        }
        auto hex4 = [&](std::uint32_t& unit) {
            if (_end - _at < 4) return false;
            unit = 0;
            for (int i = 0; i < 4; ++i) {
                int digit = HexValue(_at[i]);
                if (digit < 0) return false;
                unit = unit * 16 + static_cast<std::uint32_t>(digit);
            }
            _at += 4;
            return true;
        };
        std::uint32_t unit = 0;
        if (!hex4(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            std::uint32_t second = 0;
            if (_end - _at < 2 || _at[0] != '\\' || _at[1] != 'u') return false;
            _at += 2;
            if (!hex4(second) || second < 0xDC00 || second > 0xDFFF) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (second - 0xDC00);
        }
        if (text) AppendUtf8(*text, unit);
        run = _at;
    }
}

bool UploadScanner::ReadKey() {
    if (AtEnd() || *_at != '"') return false;
    const char* start = _at + 1;
    bool escaped = false;
    std::string* text = nullptr;
    if (!ReadString(nullptr, escaped)) return false;
    std::string_view key(start, static_cast<std::size_t>(_at - 1 - start));
    if (escaped) {
        // Read again to unescape it: rare, and it must compare equal to its plain form.
        text = &_unescaped.emplace_back();
        _at = start - 1;
        ReadString(text, escaped);
        key = *text;
    }
    SkipSpace();
    if (AtEnd() || *_at != ':') return false;
    ++_at;
    StartObjectValue(key);
    return true;
}

void UploadScanner::StartObjectValue(std::string_view key) {
    Open& object = _open.back();
    // A few keys are compared one by one; an object with many gets a set, so that no body can
    // make the check cost the square of its keys.
    bool twice = false;
    std::size_t count = _keys.size() - object.firstKey;
    if (object.many) {
        twice = !object.many->insert(key).second;
    } else if (count < MANY_KEYS) {
        twice = std::find(_keys.begin() + static_cast<std::ptrdiff_t>(object.firstKey), _keys.end(),
                          key) != _keys.end();
    } else {
        object.many = std::make_unique<std::unordered_set<std::string_view>>(
            _keys.begin() + static_cast<std::ptrdiff_t>(object.firstKey), _keys.end());
        twice = !object.many->insert(key).second;
    }
    if (twice && repeated.empty() && topIsArray) {
        std::string path;
        for (std::size_t level = 0; level + 1 < _open.size(); ++level) {
            if (_open[level].isObject) path.append(_open[level].atKey).append(".");
        }
        repeated = "event " + std::to_string(_events.size() - 1) + " has the key \"" + path +
                   std::string(key) + "\" twice";
    }
    _keys.push_back(key);
    object.atKey = key;
    // The event's own members, not those of objects inside it.
    bool eventMember = topIsArray && _open.size() == 2;
    _column = eventMember ? ColumnOf(key) : Column::None;
}

bool UploadScanner::ReadNumber() {
    const char* start = _at;
    if (*_at == '-') ++_at;
    if (AtEnd() || !IsDigit(*_at)) return false;
    const char* integerStart = _at;
    if (*_at == '0') {
        ++_at;
    } else {
        while (_at != _end && IsDigit(*_at)) ++_at;
    }
    // The number's size as a power of ten, to tell a double's overflow from its underflow.
    std::int64_t magnitude = _at - integerStart;
    bool plain = true;
    if (_at != _end && *_at == '.') {
        ++_at;
        if (AtEnd() || !IsDigit(*_at)) return false;
        if (*integerStart == '0') {
            magnitude = 0;
            for (const char* digit = _at; digit != _end && *digit == '0'; ++digit) --magnitude;
        }
        while (_at != _end && IsDigit(*_at)) ++_at;
        plain = false;
    }
    if (_at != _end && (*_at == 'e' || *_at == 'E')) {
        ++_at;
        bool negative = false;
        if (_at != _end && (*_at == '+' || *_at == '-')) negative = *_at++ == '-';
        if (AtEnd() || !IsDigit(*_at)) return false;
        std::int64_t exponent = 0;
        for (; _at != _end && IsDigit(*_at); ++_at) {
            if (exponent < 1'000'000) exponent = exponent * 10 + (*_at - '0');
        }
        magnitude += negative ? -exponent : exponent;
        plain = false;
    }
    // Whole numbers past 64 bits are read as doubles too; one too large for a double is no
    // number a parser can give back.
    if (plain && magnitude <= 19) return true;
    double value = 0;
    auto [end, failed] = std::from_chars(start, _at, value);
    return failed != std::errc::result_out_of_range || magnitude <= 0;
}

bool UploadScanner::ReadLiteral(std::string_view word) {
    if (static_cast<std::size_t>(_end - _at) < word.size() ||
        std::string_view(_at, word.size()) != word) {
        return false;
    }
    _at += word.size();
    return true;
}

void UploadScanner::StartElement() {
    _elementStart = _at;
    _elementIsObject = *_at == '{';
    _elementHasId = false;
    _events.emplace_back();
    if (!_elementIsObject && elementProblem.empty())
        elementProblem = "every element must be a JSON object";
}

void UploadScanner::EndElement() {
    IngestEvent& event = _events.back();
    event.raw = std::string_view(_elementStart, static_cast<std::size_t>(_at - _elementStart));
    if (!_elementIsObject) return;
    if (!_elementHasId && elementProblem.empty())
        elementProblem = "every event needs a string \"id\"";
    if (_createdAt.empty() || !ParseCreatedAt(_createdAt, event.createdAtMs)) event.createdAtMs = 0;
    _createdAt.clear();
}

void UploadScanner::Close() {
    if (_open.back().isObject) _keys.resize(_open.back().firstKey);
    _open.pop_back();
}

std::string* UploadScanner::ColumnText() {
    if (_column == Column::None) return nullptr;
    IngestEvent& event = _events.back();
    switch (_column) {
        case Column::Id:
            return &event.id;
        case Column::Name:
            return &event.name;
        case Column::Type:
            return &event.type;
        case Column::UserId:
            return &event.userId;
        case Column::SessionId:
            return &event.sessionId;
        default:
            return &_createdAt;
    }
}

UploadScanner::Result UploadScanner::Scan() {
    // A byte order mark before the text is allowed, and nothing else.
    if (_end - _at >= 3 && std::string_view(_at, 3) == "\xEF\xBB\xBF") _at += 3;
    SkipSpace();
    if (!AtEnd()) topIsArray = *_at == '[';
    while (true) {
        // A value is due.
        SkipSpace();
        if (AtEnd()) return Result::NotJson;
        if (topIsArray && _open.size() == 1) StartElement();
        char c = *_at;
        if (c == '{' || c == '[') {
            if (static_cast<int>(_open.size()) >= _maxDepth) return Result::TooDeep;
            // An "id" that holds an object or an array is no id.
            if (_column == Column::Id) _elementHasId = false;
            _column = Column::None;
            _open.push_back({c == '{', _keys.size(), {}, nullptr});
            ++_at;
            SkipSpace();
            if (AtEnd()) return Result::NotJson;
            if (*_at == (c == '{' ? '}' : ']')) {
                ++_at;
                Close();
            } else {
                if (c == '{' && !ReadKey()) return Result::NotJson;
                continue;
            }
        } else if (c == '"') {
            // A key given twice keeps its last value, as a parser's object would.
            std::string* text = ColumnText();
            if (text) text->clear();
            bool escaped = false;
            if (!ReadString(text, escaped)) return Result::NotJson;
            if (_column == Column::Id) _elementHasId = !text->empty();
        } else {
            bool read = c == 't'   ? ReadLiteral("true")
                        : c == 'f' ? ReadLiteral("false")
                        : c == 'n' ? ReadLiteral("null")
                                   : ReadNumber();
            if (!read) return Result::NotJson;
            if (_column == Column::Id) _elementHasId = false;
        }
        // A value has ended: close what ends with it, up to the next value.
        _column = Column::None;
        while (true) {
            if (_open.empty()) {
                SkipSpace();
                return AtEnd() ? Result::Read : Result::NotJson;
            }
            if (topIsArray && _open.size() == 1) EndElement();
            SkipSpace();
            if (AtEnd()) return Result::NotJson;
            const Open& top = _open.back();
            if (*_at == ',') {
                ++_at;
                if (top.isObject) {
                    SkipSpace();
                    if (!ReadKey()) return Result::NotJson;
                }
                break;
            }
            if (*_at != (top.isObject ? '}' : ']')) return Result::NotJson;
            ++_at;
            Close();
        }
    }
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

bool IsJsonText(std::string_view text) {
    std::vector<IngestEvent> elements;
    UploadScanner scanner(text, std::numeric_limits<int>::max(), elements);
    return scanner.Scan() == UploadScanner::Result::Read;
}

std::string ReadUpload(IngestBatch& batch, int maxNestingDepth) {
    batch.events.clear();
    batch.events.reserve(batch.body.size() / 512 + 1);
    UploadScanner scanner(batch.body, maxNestingDepth, batch.events);
    UploadScanner::Result result = scanner.Scan();
    std::string refusal;
    if (result == UploadScanner::Result::TooDeep ||
        (result == UploadScanner::Result::NotJson &&
         DepthOfText(batch.body, maxNestingDepth) > maxNestingDepth)) {
        refusal = "the body nests deeper than " + std::to_string(maxNestingDepth) + " levels";
    } else if (result == UploadScanner::Result::NotJson) {
        refusal = "the body is not valid JSON";
    } else if (!scanner.topIsArray) {
        refusal = "the body is not a JSON array";
    } else if (!scanner.elementProblem.empty()) {
        refusal = scanner.elementProblem;
    } else {
        refusal = scanner.repeated;
    }
    if (!refusal.empty()) batch.events.clear();
    return refusal;
}

}  // namespace tether

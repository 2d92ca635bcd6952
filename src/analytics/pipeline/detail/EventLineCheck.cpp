/*
 * Decides whether one stored line can go into a batch, and says why when it cannot. The checks run
 * from cheap to costly: size, then encoding, then a streaming JSON walk that keeps only a few
 * flags. The walk ends early when a LineShape handler returns false, and CheckSendableLine reads
 * the flags afterwards to tell a refusal by the handler from a syntax error found by the parser.
 */
#include "analytics/pipeline/detail/EventLineCheck.h"

#include <nlohmann/json.hpp>

#include "analytics/lineformat/EventLineFormat.h"

namespace tether::detail {

namespace {

// The member a line cannot be sent without, and it must be a string.
constexpr const lineformat::Field& IDENTITY_FIELD = lineformat::FieldOf(lineformat::IDENTITY);
// Only the string handler sets hasStringId, so an identity field of another kind would make every
// line fail.
static_assert(lineformat::IsString(IDENTITY_FIELD.kind));

// Walks the line without building it: the parser is not recursive, so no depth reaches the
// stack, and the walk stops at the first level too deep.
class LineShape : public nlohmann::json_sax<nlohmann::json> {
  public:
    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool string(string_t&) override {
        // Depth 1 is the event object itself: {"a":{"id":"x"}} does not count, nor does
        // {"id":["x"]}, whose string sits at depth 2.
        if (_depth == 1 && _atIdKey) hasStringId = true;
        return Value();
    }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override { return Open(true); }
    bool key(string_t& name) override {
        _atIdKey = _depth == 1 && name == IDENTITY_FIELD.name;
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(false); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception&) override {
        errorAt = position;
        return false;
    }

    bool topIsObject = false;
    bool tooDeep = false;
    bool hasStringId = false;
    std::size_t errorAt = std::string::npos;

  private:
    bool Value() {
        if (_depth == 0) return false;  // a bare value, not an object
        _atIdKey = false;
        return true;
    }
    bool Open(bool object) {
        if (_depth == 0) topIsObject = object;
        if (!topIsObject) return false;
        _atIdKey = false;
        // Level 63 is still accepted; opening level 64 stops the walk.
        if (++_depth > MAX_LINE_NESTING) {
            tooDeep = true;
            return false;
        }
        return true;
    }
    bool Close() {
        --_depth;
        return true;
    }

    int _depth = 0;
    bool _atIdKey = false;
};

}  // namespace

std::size_t FindInvalidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t size = text.size();
    // Each turn moves i past one whole character. On failure the result is the index of its lead
    // byte, even when a later byte is the bad one.
    for (std::size_t i = 0; i < size;) {
        unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned min, max = 0xBF;  // the range of the second byte
        // C0 and C1 are left out because they could only start overlong forms; a stray
        // continuation byte (80 to BF) falls through to the final else.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, min = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            min = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
            if (lead == 0xED) max = 0x9F;      // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            min = lead == 0xF0 ? 0x90 : 0x80;
            if (lead == 0xF4) max = 0x8F;  // nothing above U+10FFFF
        } else {
            return i;
        }
        // The length test comes first, so a character cut off by the end of the text is refused
        // before its missing bytes are read.
        if (i + length > size || bytes[i + 1] < min || bytes[i + 1] > max) return i;
        for (std::size_t k = 2; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return i;
        }
        i += length;
    }
    return std::string_view::npos;
}

std::string CheckSendableLine(std::string_view line, std::size_t maxLineBytes) {
    if (line.size() > maxLineBytes) {
        return "longer than the line limit of " + std::to_string(maxLineBytes) + " bytes";
    }
    if (std::size_t at = FindInvalidUtf8(line); at != std::string_view::npos) {
        return "not valid UTF-8 at byte " + std::to_string(at);
    }
    LineShape shape;
    bool whole = nlohmann::json::sax_parse(line, &shape, nlohmann::json::input_format_t::json,
                                           /*strict=*/true, /*ignore_comments=*/false);
    // Tested before the syntax message: a walk stopped by a handler leaves errorAt at npos, which
    // must not reach the arithmetic below.
    if (shape.tooDeep) {
        return "nested deeper than " + std::to_string(MAX_LINE_NESTING) + " levels";
    }
    // A bare 5 or a top-level [1] is stopped by the handler with no parse error. An empty line is
    // a parse error instead and gets the next message.
    if (!shape.topIsObject && shape.errorAt == std::string::npos) return "not a JSON object";
    if (!whole) {
        // The parser counts the bytes it has read, so one is taken off to give an index from 0:
        // for {"id":"a"} x it reports 12, and the x is at byte 11. The test for 0 keeps the
        // unsigned value from wrapping.
        return "not one whole JSON object (stops making sense at byte " +
               std::to_string(shape.errorAt == 0 ? 0 : shape.errorAt - 1) + ")";
    }
    if (!shape.hasStringId) return "no string \"" + std::string(IDENTITY_FIELD.name) + "\"";
    return {};
}

}  // namespace tether::detail

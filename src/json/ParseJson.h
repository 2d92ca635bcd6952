#pragma once
// The one way the engine parts and the tools parse outside JSON. The library's non-throwing mode
// still throws for numbers out of range ("1e309") and names no place for them, so the text goes
// through the library's event parser here, which reports every fault with its line and column.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tether {

// The parser's message, "parse error at line 1, column 28: syntax error ...", without the
// library's own "[json.exception.parse_error.101] " in front, which means nothing to the file's
// author.
inline std::string JsonErrorMessage(const nlohmann::json::exception& e) {
    std::string_view message = e.what();
    if (message.rfind("[json.exception.", 0) == 0) {
        if (auto end = message.find("] "); end != std::string_view::npos) {
            message.remove_prefix(end + 2);
        }
    }
    return std::string(message);
}

// A key given twice in one object. The parse keeps the later value, as the library does.
struct JsonDuplicateKey {
    // The keys and array indices from the top down to the key given twice, which comes last.
    std::vector<std::string> path;
    std::size_t line = 0;  // of the second key's opening quote, from 1
    std::size_t column = 0;
};

namespace detail {

// Line and column (both from 1, the column in bytes as the library counts them) of a byte.
inline void JsonPlaceOf(std::string_view text, std::size_t offset, std::size_t& line,
                        std::size_t& column) {
    offset = std::min(offset, text.size());
    line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    column = offset - lineStart + 1;
}

// Hands the text to the lexer a byte at a time and keeps how far it has read, so that a key's
// place is known when the parser reports it (the lexer reads no further than its closing quote).
class TrackedChars {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackedChars(const char* at, const char** furthest) : _at(at), _furthest(furthest) {}
    reference operator*() const { return *_at; }
    TrackedChars& operator++() {
        *_furthest = ++_at;
        return *this;
    }
    TrackedChars operator++(int) {
        TrackedChars before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TrackedChars& other) const { return _at == other._at; }
    bool operator!=(const TrackedChars& other) const { return _at != other._at; }

  private:
    const char* _at;
    const char** _furthest;
};

// Builds the document with the library's own builder, keeping the message of the first fault
// and, when asked, the keys given twice.
class JsonDocumentBuilder {
  public:
    using json = nlohmann::json;

    JsonDocumentBuilder(json& out, std::string_view text, const char* const* furthest,
                        std::vector<JsonDuplicateKey>* duplicates)
        : _dom(out, false), _text(text), _furthest(furthest), _duplicates(duplicates) {}

    std::string error;

    bool null() {
        Counted();
        return _dom.null();
    }
    bool boolean(bool value) {
        Counted();
        return _dom.boolean(value);
    }
    bool number_integer(json::number_integer_t value) {
        Counted();
        return _dom.number_integer(value);
    }
    bool number_unsigned(json::number_unsigned_t value) {
        Counted();
        return _dom.number_unsigned(value);
    }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        Counted();
        return _dom.number_float(value, text);
    }
    bool string(json::string_t& value) {
        Counted();
        return _dom.string(value);
    }
    bool binary(json::binary_t& value) {
        Counted();
        return _dom.binary(value);
    }
    bool start_object(std::size_t size) {
        Counted();
        if (_duplicates) _frames.push_back({true, {}, {}, 0});
        return _dom.start_object(size);
    }
    bool key(json::string_t& name) {
        if (_duplicates) {
            Frame& frame = _frames.back();
            frame.key = name;
            if (!frame.keys.insert(name).second) RecordDuplicate(name);
        }
        return _dom.key(name);
    }
    bool end_object() {
        if (_duplicates) _frames.pop_back();
        return _dom.end_object();
    }
    bool start_array(std::size_t size) {
        Counted();
        if (_duplicates) _frames.push_back({false, {}, {}, 0});
        return _dom.start_array(size);
    }
    bool end_array() {
        if (_duplicates) _frames.pop_back();
        return _dom.end_array();
    }
    bool parse_error(std::size_t offset, const std::string& token,
                     const nlohmann::detail::exception& fault) {
        if (fault.id == 406) {
            // A number too large for a double: the library's message has no place, so it gets
            // the place of the number's first digit, as a syntax error has its own.
            std::size_t line = 0, column = 0;
            JsonPlaceOf(_text, offset >= token.size() ? offset - token.size() : 0, line, column);
            error = "parse error at line " + std::to_string(line) + ", column " +
                    std::to_string(column) + ": number " + token + " is out of range";
        } else {
            error = JsonErrorMessage(fault);
        }
        return false;
    }

  private:
    struct Frame {
        bool isObject;
        std::set<std::string> keys;
        std::string key;       // of the member being read
        std::size_t elements;  // of an array, read so far
    };

    // Counts an array's elements, so that a duplicate's path names each index.
    void Counted() {
        if (_duplicates && !_frames.empty() && !_frames.back().isObject) ++_frames.back().elements;
    }

    void RecordDuplicate(const std::string& name) {
        JsonDuplicateKey duplicate;
        for (std::size_t i = 0; i + 1 < _frames.size(); ++i) {
            const Frame& frame = _frames[i];
            duplicate.path.push_back(frame.isObject ? frame.key
                                                    : std::to_string(frame.elements - 1));
        }
        duplicate.path.push_back(name);
        // The key ends where the lexer stopped: at its closing quote. Its opening quote is the
        // last one before that which no backslash escapes.
        std::size_t end = static_cast<std::size_t>(*_furthest - _text.data());
        std::size_t open = end >= 2 ? end - 2 : 0;
        for (; open > 0; --open) {
            if (_text[open] != '"') continue;
            std::size_t backslashes = 0;
            while (open > backslashes && _text[open - 1 - backslashes] == '\\') ++backslashes;
            if (backslashes % 2 == 0) break;
        }
        JsonPlaceOf(_text, open, duplicate.line, duplicate.column);
        _duplicates->push_back(std::move(duplicate));
    }

    nlohmann::detail::json_sax_dom_parser<json> _dom;
    std::string_view _text;
    const char* const* _furthest;
    std::vector<JsonDuplicateKey>* _duplicates;
    std::vector<Frame> _frames;
};

}  // namespace detail

// Fills out and returns true, or returns false with the parser's message in error (if given):
// "parse error at line L, column C: ...". With duplicates given, a key given twice in one object
// is listed there, for the caller to refuse as it sees fit.
inline bool ParseJson(std::string_view text, nlohmann::json& out, std::string* error = nullptr,
                      std::vector<JsonDuplicateKey>* duplicates = nullptr) {
    const char* furthest = text.data();
    detail::JsonDocumentBuilder builder(out, text, &furthest, duplicates);
    bool parsed = false;
    try {
        if (duplicates) {
            detail::TrackedChars first(text.data(), &furthest);
            detail::TrackedChars last(text.data() + text.size(), &furthest);
            parsed = nlohmann::json::sax_parse(first, last, &builder);
        } else {
            parsed = nlohmann::json::sax_parse(text, &builder);
        }
    } catch (const nlohmann::json::exception& e) {
        builder.error = JsonErrorMessage(e);
        parsed = false;
    }
    if (!parsed) {
        out = nlohmann::json();
        if (error) *error = builder.error;
    }
    return parsed;
}

}  // namespace tether

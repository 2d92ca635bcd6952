#pragma once
// Text services for the state machines, whose texts are UTF-16 and may be null. The engine
// implements them on ICU. Main thread only, like the machines that use them.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tether {

// A UTF-16 text that may be null (no text at all, which is not the empty text).
using NullableText = std::optional<std::u16string>;

// Options of a comparison under the current locale.
enum class CompareOptions {
    None,            // accents and letter case both count
    IgnoreNonSpace,  // accents and other non-spacing marks do not count, letter case does
    IgnoreCase,      // letter case does not count, accents do
};

// Unicode general categories, by their two-letter names.
enum class GeneralCategory {
    Lu,
    Ll,
    Lt,
    Lm,
    Lo,
    Mn,
    Mc,
    Me,
    Nd,
    Nl,
    No,
    Zs,
    Zl,
    Zp,
    Cc,
    Cf,
    Cs,
    Co,
    Cn,
    Pc,
    Pd,
    Ps,
    Pe,
    Pi,
    Pf,
    Po,
    Sm,
    Sc,
    Sk,
    So,
};

inline bool IsPunctuationCategory(GeneralCategory category) {
    switch (category) {
        case GeneralCategory::Pc:
        case GeneralCategory::Pd:
        case GeneralCategory::Ps:
        case GeneralCategory::Pe:
        case GeneralCategory::Pi:
        case GeneralCategory::Pf:
        case GeneralCategory::Po:
            return true;
        default:
            return false;
    }
}

// Thrown by the text operations that cannot take a null text.
class NullTextError : public std::invalid_argument {
  public:
    explicit NullTextError(std::string_view operation)
        : std::invalid_argument(std::string(operation) + ": the text is null") {}
};

// Exact comparison, code unit by code unit and without culture rules: two null texts are equal,
// null differs from every text, the empty one included.
inline bool OrdinalEquals(const NullableText& a, const NullableText& b) {
    return a == b;
}

// The code units of text for which keep(unit) is true, in their order.
template <class Keep>
std::u16string FilterCodeUnits(std::u16string_view text, Keep keep) {
    std::u16string kept;
    kept.reserve(text.size());
    for (char16_t unit : text) {
        if (keep(unit)) kept.push_back(unit);
    }
    return kept;
}
template <class Keep>
std::u16string FilterCodeUnits(const NullableText& text, Keep keep) {
    if (!text) throw NullTextError("FilterCodeUnits");
    return FilterCodeUnits(std::u16string_view(*text), keep);
}

// Conversions for logs, summaries and scene files. Invalid sequences become U+FFFD.
std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);
std::string NullableToUtf8(const NullableText& text, std::string_view nullText = "null");

class TextServices {
  public:
    virtual ~TextServices() = default;

    // The locale that culture-sensitive operations use, as an ICU locale id ("tr_TR", "en_US").
    // Comes from the process environment until the host sets another.
    virtual std::string CurrentLocale() const = 0;
    virtual void SetCurrentLocale(const std::string& localeId) = 0;

    // Comparison under the current locale: negative, zero or positive. Null sorts before every
    // text and equals only null.
    virtual int Compare(const NullableText& a, const NullableText& b, CompareOptions options) = 0;

    virtual std::u16string NormalizeNfd(std::u16string_view text) = 0;
    virtual std::u16string NormalizeNfc(std::u16string_view text) = 0;

    // The category of one code unit; a surrogate half is Cs whatever it pairs with.
    virtual GeneralCategory CategoryOf(char16_t unit) const = 0;
    bool IsPunctuation(char16_t unit) const { return IsPunctuationCategory(CategoryOf(unit)); }

    // Lower case by the current locale's rules (Turkish and Azeri lower I to dotless ı). Each
    // code point maps to one code point, so the text keeps its length. Throws NullTextError on
    // a null text.
    virtual std::u16string ToLower(const NullableText& text) = 0;
};

}  // namespace tether

/*
 * Compares, normalizes, classifies and lower-cases UTF-16 text with ICU, under a current locale
 * that can change at run time. A comparison takes its collator from a slot per option set; an
 * empty slot is filled through CollatorFor, which makes collators on first need and keeps them in
 * a map. SetCurrentLocale empties the slots but not the map, so a return to an earlier locale
 * finds its collators again. One mutex guards the locale, the casing flag, the slots, the map and
 * the collators in use; normalization and categories take no lock.
 */
#include "engine/text/IcuTextServices.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ures.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cctype>

namespace tether {

namespace {

// An id that ICU cannot parse becomes the POSIX locale, so the current locale is never a bogus
// one.
std::string CanonicalLocale(const std::string& localeId) {
    icu::Locale locale = icu::Locale::createCanonical(localeId.c_str());
    if (locale.isBogus()) return "en_US_POSIX";
    return locale.getName();
}

bool IsTurkic(const std::string& localeId) {
    std::string language = icu::Locale(localeId.c_str()).getLanguage();
    return language == "tr" || language == "az";
}

std::u16string ToU16(const icu::UnicodeString& text) {
    return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

// The result points into the caller's characters and must not outlive them. The false says that
// the text need not end in a null character, as a view gives no such promise.
icu::UnicodeString Alias(std::u16string_view text) {
    // Read-only alias: no copy of the input.
    return icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace

IcuTextServices::IcuTextServices() : IcuTextServices(icu::Locale::getDefault().getName()) {}

// The normalizers are ICU's shared instances, so they are not owned or deleted here. The status is
// reset between the calls because ICU functions do nothing when handed an earlier failure.
IcuTextServices::IcuTextServices(const std::string& localeId) {
    UErrorCode status = U_ZERO_ERROR;
    _nfd = icu::Normalizer2::getNFDInstance(status);
    status = U_ZERO_ERROR;
    _nfc = icu::Normalizer2::getNFCInstance(status);
    SetCurrentLocale(localeId);
}

// Defined here because the header only forward-declares icu::Collator, and destroying the map's
// unique_ptrs needs the full type.
IcuTextServices::~IcuTextServices() = default;

std::string IcuTextServices::CurrentLocale() const {
    std::lock_guard lock(_mutex);
    return _currentLocale;
}

void IcuTextServices::SetCurrentLocale(const std::string& localeId) {
    std::string canonical = CanonicalLocale(localeId);
    std::lock_guard lock(_mutex);
    // The slots point at the old locale's collators; left in place, they would keep comparisons on
    // the old rules. The collators themselves stay in the map.
    if (canonical != _currentLocale) std::fill(std::begin(_current), std::end(_current), nullptr);
    _currentLocale = std::move(canonical);
    _turkicCasing = IsTurkic(_currentLocale);
}

std::string IcuTextServices::ResolveLocale(const std::string& localeId) {
    if (localeId == "C" || localeId == "POSIX") return "en_US_POSIX";  // collated by the root rules
    icu::Locale wanted = icu::Locale::createCanonical(localeId.c_str());
    if (wanted.isBogus()) return {};
    // ICU's locale data: a bundle that falls back to the default locale or to the root has none
    // of the locale's own.
    UErrorCode status = U_ZERO_ERROR;
    // The null package name selects ICU's own locale data. The open can succeed merely by falling
    // back, so the status and the actual locale are both checked below.
    UResourceBundle* bundle = ures_open(nullptr, wanted.getName(), &status);
    std::string resolved;
    if (U_SUCCESS(status) && status != U_USING_DEFAULT_WARNING) {
        UErrorCode nameStatus = U_ZERO_ERROR;
        const char* actual = ures_getLocaleByType(bundle, ULOC_ACTUAL_LOCALE, &nameStatus);
        // The name is copied into a string before the bundle is closed, since ICU owns the
        // characters.
        if (U_SUCCESS(nameStatus) && actual && *actual && std::string(actual) != "root")
            resolved = actual;
    }
    ures_close(bundle);
    return resolved;
}

// An empty result stands for ICU's root locale. "en_US_POSIX" has the language "en" and is caught
// by its variant, while "C" is caught by its language; other ids pass through unchanged.
std::string IcuTextServices::CollationLocaleFor(const std::string& localeId) {
    icu::Locale locale(localeId.c_str());
    std::string language = locale.getLanguage();
    std::string variant = locale.getVariant();
    // The variant is upper-cased so that the test ignores its case; the unsigned char parameter
    // keeps toupper from receiving a negative value.
    std::transform(variant.begin(), variant.end(), variant.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (language.empty() || language == "c" || language == "posix" || variant == "POSIX") return "";
    return localeId;
}

std::size_t IcuTextServices::CollatorCount() const {
    std::lock_guard lock(_mutex);
    return _collators.size();
}

// The caller must hold _mutex, as Compare does; locking here again would deadlock. The returned
// pointer is owned by the map, which never drops an entry, so it stays valid for the life of this
// object and can be kept in a slot.
icu::Collator* IcuTextServices::CollatorFor(const std::string& localeId, CompareOptions options) {
    auto key = std::make_pair(localeId, options);
    auto found = _collators.find(key);
    if (found != _collators.end()) return found->second.get();

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale(CollationLocaleFor(localeId).c_str()), status));
    // A locale that ICU cannot serve gets the root collator, which is then cached under the
    // requested id. If that fails too, nothing is cached and the next call tries again.
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (!collator) return nullptr;
    status = U_ZERO_ERROR;
    // Canonically equivalent texts (precomposed or combining accents) compare equal.
    collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    switch (options) {
        case CompareOptions::None:
            // Tertiary strength tells apart base letters, accents and case: "a", "á" and "A" all
            // differ.
            collator->setStrength(icu::Collator::TERTIARY);
            break;
        case CompareOptions::IgnoreNonSpace:
            // Primary strength drops accents; the case level brings letter case back.
            collator->setStrength(icu::Collator::PRIMARY);
            collator->setAttribute(UCOL_CASE_LEVEL, UCOL_ON, status);
            break;
        case CompareOptions::IgnoreCase:
            // Secondary strength keeps accents but drops case: "a" equals "A" and differs from
            // "á".
            collator->setStrength(icu::Collator::SECONDARY);
            break;
    }
    icu::Collator* raw = collator.get();
    _collators.emplace(std::move(key), std::move(collator));
    return raw;
}

// Null sorts before any text, even an empty one, and two nulls are equal. The lock is held through
// the comparison itself, because the collator is shared by all callers.
int IcuTextServices::Compare(const NullableText& a, const NullableText& b, CompareOptions options) {
    if (!a || !b) {
        if (!a && !b) return 0;
        return a ? 1 : -1;
    }
    std::lock_guard lock(_mutex);
    // A reference to the slot, so the assignment below also fills it for later calls.
    icu::Collator*& current = _current[static_cast<int>(options)];
    if (!current) current = CollatorFor(_currentLocale, options);
    icu::Collator* collator = current;
    // Without a collator the order is by plain UTF-16 code units, whatever the options.
    if (!collator) return a->compare(*b) < 0 ? -1 : (*a == *b ? 0 : 1);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result = collator->compare(a->data(), static_cast<int32_t>(a->size()),
                                                b->data(), static_cast<int32_t>(b->size()), status);
    // ICU's results are -1, 0 and 1, the same values the other branches return.
    return static_cast<int>(result);
}

// Splits precomposed characters: U+00E9 becomes U+0065 U+0301. If ICU fails, the text comes back
// unchanged. No lock is needed, as ICU's normalizers are immutable.
std::u16string IcuTextServices::NormalizeNfd(std::u16string_view text) {
    if (!_nfd) return std::u16string(text);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString normalized = _nfd->normalize(Alias(text), status);
    return U_SUCCESS(status) ? ToU16(normalized) : std::u16string(text);
}

// The reverse of NormalizeNfd, composing U+0065 U+0301 into U+00E9, with the same fallback to
// unchanged text.
std::u16string IcuTextServices::NormalizeNfc(std::u16string_view text) {
    if (!_nfc) return std::u16string(text);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString normalized = _nfc->normalize(Alias(text), status);
    return U_SUCCESS(status) ? ToU16(normalized) : std::u16string(text);
}

// Looks at a single UTF-16 unit, so either half of a surrogate pair gives Cs, not the category of
// the character that the pair encodes.
GeneralCategory IcuTextServices::CategoryOf(char16_t unit) const {
    switch (static_cast<UCharCategory>(u_charType(static_cast<UChar32>(unit)))) {
        case U_UPPERCASE_LETTER:
            return GeneralCategory::Lu;
        case U_LOWERCASE_LETTER:
            return GeneralCategory::Ll;
        case U_TITLECASE_LETTER:
            return GeneralCategory::Lt;
        case U_MODIFIER_LETTER:
            return GeneralCategory::Lm;
        case U_OTHER_LETTER:
            return GeneralCategory::Lo;
        case U_NON_SPACING_MARK:
            return GeneralCategory::Mn;
        case U_COMBINING_SPACING_MARK:
            return GeneralCategory::Mc;
        case U_ENCLOSING_MARK:
            return GeneralCategory::Me;
        case U_DECIMAL_DIGIT_NUMBER:
            return GeneralCategory::Nd;
        case U_LETTER_NUMBER:
            return GeneralCategory::Nl;
        case U_OTHER_NUMBER:
            return GeneralCategory::No;
        case U_SPACE_SEPARATOR:
            return GeneralCategory::Zs;
        case U_LINE_SEPARATOR:
            return GeneralCategory::Zl;
        case U_PARAGRAPH_SEPARATOR:
            return GeneralCategory::Zp;
        case U_CONTROL_CHAR:
            return GeneralCategory::Cc;
        case U_FORMAT_CHAR:
            return GeneralCategory::Cf;
        case U_SURROGATE:
            return GeneralCategory::Cs;
        case U_PRIVATE_USE_CHAR:
            return GeneralCategory::Co;
        case U_CONNECTOR_PUNCTUATION:
            return GeneralCategory::Pc;
        case U_DASH_PUNCTUATION:
            return GeneralCategory::Pd;
        case U_START_PUNCTUATION:
            return GeneralCategory::Ps;
        case U_END_PUNCTUATION:
            return GeneralCategory::Pe;
        case U_INITIAL_PUNCTUATION:
            return GeneralCategory::Pi;
        case U_FINAL_PUNCTUATION:
            return GeneralCategory::Pf;
        case U_OTHER_PUNCTUATION:
            return GeneralCategory::Po;
        case U_MATH_SYMBOL:
            return GeneralCategory::Sm;
        case U_CURRENCY_SYMBOL:
            return GeneralCategory::Sc;
        case U_MODIFIER_SYMBOL:
            return GeneralCategory::Sk;
        case U_OTHER_SYMBOL:
            return GeneralCategory::So;
        default:
            // Unassigned code points end up here.
            return GeneralCategory::Cn;
    }
}

std::u16string IcuTextServices::ToLower(const NullableText& text) {
    if (!text) throw NullTextError("ToLower");
    bool turkic;
    {
        std::lock_guard lock(_mutex);
        // Copied once under the lock, so the whole text is lowered by one rule even if the locale
        // changes meanwhile.
        turkic = _turkicCasing;
    }
    // One-to-one mappings only: ICU's full mapping would turn İ into i and a combining dot,
    // bringing back a mark that accent stripping has just removed.
    const std::u16string& source = *text;
    std::u16string lowered;
    lowered.reserve(source.size());
    std::size_t i = 0;
    const auto length = static_cast<int32_t>(source.size());
    while (static_cast<int32_t>(i) < length) {
        int32_t index = static_cast<int32_t>(i);
        UChar32 c;
        // Reads one code point and moves index past its one or two units. An unpaired surrogate is
        // returned as it is and passes through unchanged.
        U16_NEXT(source.data(), index, length, c);
        UChar32 lower = (turkic && c == U'I') ? UChar32{0x0131} : u_tolower(c);
        // A mapping that needs a different number of UTF-16 units is dropped in favour of the
        // original character, so the result always has as many units as the source and offsets
        // match between the two.
        if (U16_LENGTH(lower) != index - static_cast<int32_t>(i)) lower = c;
        if (U_IS_BMP(lower)) {
            lowered.push_back(static_cast<char16_t>(lower));
        } else {
            lowered.push_back(static_cast<char16_t>(U16_LEAD(lower)));
            lowered.push_back(static_cast<char16_t>(U16_TRAIL(lower)));
        }
        i = static_cast<std::size_t>(index);
    }
    return lowered;
}

}  // namespace tether

/*
 * Checks the ICU-backed text services: comparison under options, locale resolution, lower-casing,
 * normalization and character categories, along with the UTF-8 and UTF-16 conversions. Tests build
 * the services for a starting locale, and some switch it with SetCurrentLocale to see that later
 * calls on the same object follow the change. Larger sets of inputs sit in tables whose loops name
 * the failing case. Null text and empty text are treated as different values.
 */
#include <gtest/gtest.h>

#include "engine/text/IcuTextServices.h"

namespace tether {
namespace {

const NullableText NONE = std::nullopt;

struct CompareCase {
    NullableText a;
    NullableText b;
    CompareOptions options;
    // Says only whether Compare gives 0. The sign of an unequal result is not checked by this
    // table.
    bool equal;
};

TEST(IcuTextServicesTest, ComparesUnderTheOptions) {
    IcuTextServices text("en_US");
    // The options work separately: IgnoreNonSpace makes é equal to e but keeps É apart from e
    // because the case still counts, and IgnoreCase does the reverse. The ø row matters because ø
    // has no canonical decomposition, so stripping combining marks after normalization would not
    // make it equal to o.
    const CompareCase cases[] = {
        {u"Apple", u"apple", CompareOptions::None, false},
        {u"é", u"e", CompareOptions::None, false},
        {u"é", u"e\u0301", CompareOptions::None, true},  // canonically equivalent
        {u"Crème", u"Crème", CompareOptions::None, true},
        {u"é", u"e", CompareOptions::IgnoreNonSpace, true},
        {u"É", u"e", CompareOptions::IgnoreNonSpace, false},
        {u"Apple", u"apple", CompareOptions::IgnoreNonSpace, false},
        {u"Crème brûlée", u"Creme brulee", CompareOptions::IgnoreNonSpace, true},
        {u"ø å", u"o a", CompareOptions::IgnoreNonSpace, true},
        {u"Apple", u"apple", CompareOptions::IgnoreCase, true},
        {u"é", u"e", CompareOptions::IgnoreCase, false},
        {u"ÉTÉ", u"été", CompareOptions::IgnoreCase, true},
        {u"", u"", CompareOptions::None, true},
        {NONE, NONE, CompareOptions::IgnoreCase, true},
        {NONE, u"", CompareOptions::IgnoreNonSpace, false},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(NullableToUtf8(c.a) + " / " + NullableToUtf8(c.b) + " options " +
                     std::to_string(static_cast<int>(c.options)));
        EXPECT_EQ(text.Compare(c.a, c.b, c.options) == 0, c.equal);
    }
}

TEST(IcuTextServicesTest, NullSortsBeforeEveryText) {
    IcuTextServices text("en_US");
    // The same pair is tried both ways round, since an ordering used for sorting must change sign
    // when its arguments are swapped.
    EXPECT_LT(text.Compare(NONE, u"", CompareOptions::None), 0);
    EXPECT_GT(text.Compare(u"", NONE, CompareOptions::None), 0);
    EXPECT_EQ(text.Compare(NONE, NONE, CompareOptions::None), 0);
    EXPECT_LT(text.Compare(u"a", u"b", CompareOptions::None), 0);
}

TEST(IcuTextServicesTest, ReadsTheCurrentLocaleAtEachComparisonAndKeepsItsCollators) {
    IcuTextServices text("en_US");
    // In Swedish å is a letter of its own, not an accented a.
    EXPECT_EQ(text.Compare(u"å", u"a", CompareOptions::IgnoreNonSpace), 0);
    text.SetCurrentLocale("sv_SE");
    EXPECT_NE(text.Compare(u"å", u"a", CompareOptions::IgnoreNonSpace), 0);
    // One collator for en_US and one for sv_SE.
    EXPECT_EQ(text.CollatorCount(), 2u);
    // Repeated comparisons under sv_SE must reuse its collator. Only da_DK may add a third, which
    // the count further down confirms.
    for (int i = 0; i < 10; ++i) text.Compare(u"x", u"y", CompareOptions::IgnoreNonSpace);
    text.SetCurrentLocale("da_DK");
    EXPECT_NE(text.Compare(u"ø", u"o", CompareOptions::IgnoreNonSpace), 0);
    // Returning to the first locale under its hyphenated spelling must find the existing en_US
    // collator, so the id has to be brought to one form before the lookup.
    text.SetCurrentLocale("en-US");
    EXPECT_EQ(text.Compare(u"å", u"a", CompareOptions::IgnoreNonSpace), 0);
    EXPECT_EQ(text.CollatorCount(), 3u);
    EXPECT_EQ(text.CurrentLocale(), "en_US");
}

// Devices report ids such as zh_CN, whose data ICU keeps under zh_Hans_CN: an id is good when
// ICU's fallback chain reaches data of its own before the root locale.
TEST(IcuTextServicesTest, ResolvesALocaleThroughIcusFallbackChain) {
    struct Case {
        const char* id;
        const char* resolved;  // empty: refused
    };
    // The rows cover a script filled in (zh_CN), a hyphen accepted as separator (zh-TW), an
    // unknown region dropped (de_XX to de), an outdated language code replaced (iw to he) and ids
    // that are refused because nothing but the root would be left.
    const Case cases[] = {
        {"zh_CN", "zh_Hans_CN"},
        {"sr_RS", "sr_Cyrl_RS"},
        {"az_AZ", "az_Latn_AZ"},
        {"zh-TW", "zh_Hant_TW"},
        {"tr_TR", "tr_TR"},
        {"de", "de"},
        {"de_XX", "de"},
        {"iw_IL", "he_IL"},
        {"C", "en_US_POSIX"},
        {"zz_ZZ_bad", ""},
        {"xx", ""},
        {"root", ""},
        {"", ""},
        {"!!", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IcuTextServices::ResolveLocale(c.id), c.resolved) << c.id;
    }
    // A resolved id is one the services use as they are: az lower-cases by the Turkic rules.
    IcuTextServices text("az_AZ");
    // U+0131 is the dotless ı. Under English rules the result would be a plain i.
    EXPECT_EQ(text.ToLower(NullableText(u"I")), NullableText(u"\u0131"));
}

TEST(IcuTextServicesTest, PosixLocaleCollatesByTheRootRules) {
    IcuTextServices text("C");
    EXPECT_EQ(IcuTextServices::CollationLocaleFor(text.CurrentLocale()), "");
    EXPECT_EQ(IcuTextServices::CollationLocaleFor("en_US_POSIX"), "");
    EXPECT_EQ(IcuTextServices::CollationLocaleFor("fr_FR"), "fr_FR");
    // These two comparisons make sure that ignoring case and ignoring accents still work when the
    // process runs in the C locale.
    EXPECT_EQ(text.Compare(u"Apple", u"apple", CompareOptions::IgnoreCase), 0);
    EXPECT_EQ(text.Compare(u"é", u"e", CompareOptions::IgnoreNonSpace), 0);
}

TEST(IcuTextServicesTest, LowersByTheCurrentLocaleKeepingTheLength) {
    IcuTextServices text("en_US");
    // Full Unicode lower-casing turns İ into i plus a combining dot, two code units for one. Here
    // it must give a single i so that positions in the text stay valid. U+10400 takes a surrogate
    // pair, and so does its lower-case form, so pairs have to be mapped as one character.
    EXPECT_EQ(text.ToLower(u"ÀB İI Ω \U00010400"), u"àb ii ω \U00010428");
    text.SetCurrentLocale("tr_TR");
    EXPECT_EQ(text.ToLower(u"İSTANBUL ILIK"), u"istanbul ılık");
    text.SetCurrentLocale("az");
    EXPECT_EQ(text.ToLower(u"I"), u"ı");
    EXPECT_EQ(text.ToLower(u""), u"");
    // Empty text comes back empty, but null is an error rather than an empty result.
    EXPECT_THROW(text.ToLower(NONE), NullTextError);
}

TEST(IcuTextServicesTest, NormalizesToFormsDAndC) {
    IcuTextServices text("en_US");
    EXPECT_EQ(text.NormalizeNfd(u"é"), u"e\u0301");
    EXPECT_EQ(text.NormalizeNfc(u"e\u0301"), u"é");
    // The stroke of ø is part of the letter and not a combining mark, so form D leaves it whole.
    EXPECT_EQ(text.NormalizeNfd(u"ø"), u"ø");
    EXPECT_EQ(text.NormalizeNfd(u""), u"");
}

TEST(IcuTextServicesTest, GivesTheCategoryOfOneCodeUnit) {
    IcuTextServices text("en_US");
    // The argument is one UTF-16 code unit, so each half of a surrogate pair reports Cs and not
    // the category of the character the pair stands for. The last rows cover a private-use unit
    // (U+E000) and an unassigned one (U+0378).
    const std::pair<char16_t, GeneralCategory> cases[] = {
        {u'a', GeneralCategory::Ll},      {u'A', GeneralCategory::Lu},
        {u'\u0301', GeneralCategory::Mn}, {u'5', GeneralCategory::Nd},
        {u' ', GeneralCategory::Zs},      {u'_', GeneralCategory::Pc},
        {u'-', GeneralCategory::Pd},      {u'(', GeneralCategory::Ps},
        {u']', GeneralCategory::Pe},      {u'«', GeneralCategory::Pi},
        {u'»', GeneralCategory::Pf},      {u'¡', GeneralCategory::Po},
        {u'$', GeneralCategory::Sc},      {u'+', GeneralCategory::Sm},
        {u'^', GeneralCategory::Sk},      {u'©', GeneralCategory::So},
        {u'\n', GeneralCategory::Cc},     {u'\xD83D', GeneralCategory::Cs},
        {u'\xDE00', GeneralCategory::Cs}, {u'\xE000', GeneralCategory::Co},
        {u'\x0378', GeneralCategory::Cn},
    };
    for (const auto& [unit, category] : cases) {
        SCOPED_TRACE(static_cast<int>(unit));
        EXPECT_EQ(text.CategoryOf(unit), category);
    }
    EXPECT_TRUE(text.IsPunctuation(u'!'));
    // A currency sign is a symbol (Sc), and symbols do not count as punctuation.
    EXPECT_FALSE(text.IsPunctuation(u'$'));
}

TEST(UtfTest, ConvertsBothWaysAndReplacesBrokenSequences) {
    std::string utf8 = "Señor \xF0\x9F\x98\x80 ø";
    // The four-byte sequence becomes a surrogate pair in UTF-16, and the next check brings it back
    // to the same bytes.
    EXPECT_EQ(ToUtf16(utf8), u"Señor \U0001F600 ø");
    EXPECT_EQ(ToUtf8(ToUtf16(utf8)), utf8);
    EXPECT_EQ(ToUtf16("a\xC3"), u"a\uFFFD");                    // cut short
    // Neither byte can belong to a valid sequence, so each is replaced by itself: two bytes give
    // two U+FFFD, and the three bytes of the encoded surrogate give three.
    EXPECT_EQ(ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");            // overlong
    EXPECT_EQ(ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
    // A lone surrogate has no UTF-8 form. EF BF BD is U+FFFD encoded in UTF-8, and the letters
    // around it survive.
    EXPECT_EQ(ToUtf8(std::u16string(u"a\xD800z")), "a\xEF\xBF\xBDz");
    EXPECT_EQ(NullableToUtf8(NONE), "null");
}

}  // namespace
}  // namespace tether

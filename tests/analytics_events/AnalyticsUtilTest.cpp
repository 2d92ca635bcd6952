/*
 * Checks the JSON text that AnalyticsUtil builds from a dictionary of typed values, with or
 * without ready-made JSON texts placed under "data" and "cvars". Where the exact bytes matter,
 * such as order and number format, the text is compared as a whole. Where escaping matters, it is
 * parsed again and the values that come back are compared. Several tests also look for raw line
 * breaks, because each result has to stay on one line.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <nlohmann/json.hpp>

#include "analytics/events/AnalyticsUtil.h"

namespace tether {
namespace {

using ordered_json = nlohmann::ordered_json;

TEST(AnalyticsUtilTest, CustomVariablesBecomeNumberedStringPairs) {
    // The number is the position in the dictionary, counted from 0: "won" is third and becomes
    // c2_key and c2_val. All values turn into strings here, so true is "true" and a null value is
    // "".
    std::string json = AnalyticsUtil::ConvertDictionaryToCustomVarJson({{"a", std::int32_t{1}},
                                                                        {"b", std::string("x")},
                                                                        {"won", true},
                                                                        {"score", 12.5f},
                                                                        {"none", {}}});
    EXPECT_EQ(
        json,
        R"({"c0_key":"a","c0_val":"1","c1_key":"b","c1_val":"x","c2_key":"won","c2_val":"true",)"
        R"("c3_key":"score","c3_val":"12.5","c4_key":"none","c4_val":""})");
    EXPECT_EQ(AnalyticsUtil::ConvertDictionaryToCustomVarJson({}), "{}");
}

TEST(AnalyticsUtilTest, ValuesAreWrittenByTheirType) {
    // A null value is written as an empty string, while NaN and infinity become null because JSON
    // has no number for them. 1 << 40 is 1099511627776, which would not fit 32 bits. 0.1f must
    // come out as 0.1; widened to double first, it would read 0.10000000149011612.
    AnalyticsDictionary values{{"null", {}},
                               {"text", std::string("t")},
                               {"yes", true},
                               {"int", std::int32_t{-3}},
                               {"long", std::int64_t{1} << 40},
                               {"float", 12.5f},
                               {"tenth", 0.1f},
                               {"double", 0.1},
                               {"nan", std::numeric_limits<float>::quiet_NaN()},
                               {"inf", -std::numeric_limits<double>::infinity()}};
    EXPECT_EQ(
        AnalyticsUtil::ConvertDictionaryToJson(values),
        R"({"null":"","text":"t","yes":true,"int":-3,"long":1099511627776,"float":12.5,"tenth":0.1,)"
        R"("double":0.1,"nan":null,"inf":null})");
}

TEST(AnalyticsUtilTest, AKeyGivenTwiceKeepsItsPlaceAndTheLastValue) {
    // The second "a" overwrites the 1 in first place, giving a, b and not b, a. Set follows the
    // same rule: "b" changes where it stands and the new "c" goes last.
    AnalyticsDictionary values{{"a", std::int32_t{1}}, {"b", std::string("x")}, {"a", true}};
    EXPECT_EQ(AnalyticsUtil::ConvertDictionaryToJson(values), R"({"a":true,"b":"x"})");
    values.Set("b", std::int32_t{2});
    values.Set("c", std::string("y"));
    EXPECT_EQ(AnalyticsUtil::ConvertDictionaryToJson(values), R"({"a":true,"b":2,"c":"y"})");
}

TEST(AnalyticsUtilTest, NumbersIgnoreTheCulture) {
    // "\3" is one byte of value 3, meaning groups of three digits. A writer that followed this
    // locale would give 12,5 and 1.234.567.
    struct CommaDecimal : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale takes over the facet made with new and deletes it when no longer used.
    std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    std::string json = AnalyticsUtil::ConvertDictionaryToJson(
        {{"score", 12.5f}, {"count", std::int32_t{1234567}}});
    // Put back before the check, so that neither a failure message nor a later test is formatted
    // with the comma.
    std::locale::global(previous);
    EXPECT_EQ(json, R"({"score":12.5,"count":1234567})");
}

TEST(AnalyticsUtilTest, TextIsEscapedAndRepairedSoEveryLineParses) {
    struct Case {
        std::string text;
        std::string parsed;  // what a JSON parser reads back
    };
    // The three UTF-8 bytes of U+FFFD, the replacement character.
    const std::string replacement = "\xEF\xBF\xBD";
    // A sequence cut short gives one replacement for the part that was valid so far: \xE2\x9C
    // before "!" gives one, and the "!" stays. Bytes that cannot form a sequence are replaced one
    // by one, so \xED\xA0\x80 gives three. The text with a NUL byte states its length of 14,
    // because the literal would otherwise end at the NUL.
    for (const Case& c : std::vector<Case>{
             {"say \"hi\"", "say \"hi\""},
             {"back\\slash", "back\\slash"},
             {"two\nlines\r\n", "two\nlines\r\n"},
             {std::string("nul\0bell\x07tab\t\x1f", 14), std::string("nul\0bell\x07tab\t\x1f", 14)},
             {"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x8E\x88",
              "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x8E\x88"},
             {"cut \xC3", "cut " + replacement},
             {"lone \x80 byte", "lone " + replacement + " byte"},
             {"overlong \xC0\xAF", "overlong " + replacement + replacement},
             {"surrogate \xED\xA0\x80", "surrogate " + replacement + replacement + replacement},
             {"past max \xF4\x90\x80\x80",
              "past max " + replacement + replacement + replacement + replacement},
             {"short \xE2\x9C!", "short " + replacement + "!"},
         }) {
        // The text serves as both key and value, so the two are escaped and repaired alike.
        std::string json = AnalyticsUtil::ConvertDictionaryToJson({{c.text, c.text}});
        EXPECT_EQ(json.find('\n'), std::string::npos) << json;
        ordered_json parsed;
        ASSERT_NO_THROW(parsed = ordered_json::parse(json)) << json;
        ASSERT_TRUE(parsed.contains(c.parsed)) << json;
        EXPECT_EQ(parsed[c.parsed], c.parsed) << json;
    }
}

// Texts are checked several bytes at a time: a byte that needs care is found wherever it sits,
// in the first word, across a word's end, or in the tail.
TEST(AnalyticsUtilTest, EveryByteThatNeedsCareIsFoundAtAnyPlace) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        char byte;
        std::string parsed;  // what it reads back as
    };
    for (const Case& c : std::vector<Case>{{'\0', std::string(1, '\0')},
                                           {'\x1f', "\x1f"},
                                           {'"', "\""},
                                           {'\\', "\\"},
                                           {'\x80', replacement},
                                           {'\xff', replacement}}) {
        // If the words are eight bytes long, the 19 places cover two whole words and a tail of
        // three bytes.
        for (std::size_t at = 0; at < 19; ++at) {
            std::string text(19, 'a');
            text[at] = c.byte;
            // The replacement is three bytes long, so a repaired text grows from 19 bytes to 21;
            // the neighbours on both sides must be unchanged.
            std::string expected = text.substr(0, at) + c.parsed + text.substr(at + 1);
            // As a value of a dictionary, and inside a ready data text.
            std::string json = AnalyticsUtil::ConvertDictionaryToJson({{"k", text}});
            ordered_json parsed;
            ASSERT_NO_THROW(parsed = ordered_json::parse(json)) << json;
            EXPECT_EQ(parsed["k"], expected) << json;
            if (c.byte == '"' || c.byte == '\\') continue;  // would end or escape the ready text
            std::string ready = "{\"k\":\"" + text + "\"}";
            // The ready text goes in under "data" without being quoted again, yet control bytes
            // and broken UTF-8 inside its strings still have to be escaped or repaired.
            json = AnalyticsUtil::ConvertDictionaryToJson({{"n", std::int32_t{1}}}, ready);
            ASSERT_NO_THROW(parsed = ordered_json::parse(json)) << json;
            EXPECT_EQ(parsed["data"]["k"], expected) << json;
        }
    }
}

TEST(AnalyticsUtilTest, ReadyDataTextNeverBreaksTheLine) {
    // Holds breaks of both kinds: those between tokens carry no meaning, while the one inside
    // "two\nlines" must survive as an escape and be read back.
    std::string pretty = "{\n  \"level\": \"two\nlines\",\r\n  \"bad\": \"\xFF\"\n}";
    std::string json =
        AnalyticsUtil::ConvertDictionaryToJson({{"name", std::string("x")}}, pretty, pretty);
    EXPECT_EQ(json.find('\n'), std::string::npos) << json;
    EXPECT_EQ(json.find('\r'), std::string::npos) << json;
    ordered_json parsed = ordered_json::parse(json);
    EXPECT_EQ(parsed["data"]["level"], "two\nlines");
    EXPECT_EQ(parsed["data"]["bad"], "\xEF\xBF\xBD");
    EXPECT_EQ(parsed["cvars"], parsed["data"]);

    // A raw line feed right after a backslash inside a string.
    std::string escapedBreak = "{\"note\":\"a\\\nb\\\r\"}";
    json = AnalyticsUtil::ConvertDictionaryToJson({{"name", std::string("x")}}, escapedBreak,
                                                  escapedBreak);
    EXPECT_EQ(json.find('\n'), std::string::npos) << json;
    EXPECT_EQ(json.find('\r'), std::string::npos) << json;
    parsed = ordered_json::parse(json);
    // The backslash already there and the raw break must read back as one line feed. Writing a
    // full \n escape after that backslash would give a backslash and the letter n instead.
    EXPECT_EQ(parsed["data"]["note"], "a\nb\r");

    // No values: the ready texts open the object, with no comma before them.
    EXPECT_EQ(AnalyticsUtil::ConvertDictionaryToJson({}, R"({"a":1})", "{}"),
              R"({"data":{"a":1},"cvars":{}})");
    // An absent text leaves its key out altogether, while "{}" is written as an empty object.
    EXPECT_EQ(AnalyticsUtil::ConvertDictionaryToJson({}, std::nullopt, "{}"), R"({"cvars":{}})");
}

// The text must start with the opening brace and end with the closing one: a single space after
// the object is refused, although JSON itself allows it.
TEST(AnalyticsUtilTest, ValidateJsonWantsAnObjectText) {
    EXPECT_FALSE(AnalyticsUtil::ValidateJson(std::nullopt));
    EXPECT_FALSE(AnalyticsUtil::ValidateJson(std::string()));
    EXPECT_FALSE(AnalyticsUtil::ValidateJson(std::string("[]")));
    EXPECT_FALSE(AnalyticsUtil::ValidateJson(std::string("{\"a\":1} ")));
    EXPECT_TRUE(AnalyticsUtil::ValidateJson(std::string("{}")));
}

}  // namespace
}  // namespace tether

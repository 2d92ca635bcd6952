// An upload read into events: refused bodies, keys given twice at any level, and created_at.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "collector/UploadReader.h"

namespace tether {
namespace {

// ReadUpload returns an empty string when the body was read and the refusal text otherwise, so one
// string comparison covers both outcomes. Events are numbered from 0. A repeated key is named by
// its dotted path inside the event, and an array on the way adds nothing to that path: for
// "data":{"k":[{"v":1,"v":2}]} the name is data.k.v.
TEST(UploadReader, RefusesAKeyGivenTwiceAndNamesIt) {
    struct Case {
        const char* body;
        const char* refusal;  // empty: read
    };
    const Case cases[] = {
        {R"([{"id":"a","name":"x"}])", ""},
        {R"([{"id":"a","id":"b"}])", R"(event 0 has the key "id" twice)"},
        // The same key written another way is the same key.
        {R"([{"id":"a"},{"id":"b","\u0069d":"c"}])", R"(event 1 has the key "id" twice)"},
        {R"([{"id":"a","data":{"level":1,"level":2}}])",
         R"(event 0 has the key "data.level" twice)"},
        {R"([{"id":"a","data":{"k":[{"v":1,"v":2}]}}])", R"(event 0 has the key "data.k.v" twice)"},
        // The same key in two objects is no repeat.
        {R"([{"id":"a","data":{"id":"a"}},{"id":"b"}])", ""},
        {R"([{"name":"x"}])", R"(every event needs a string "id")"},
        {R"({"id":"a"})", "the body is not a JSON array"},
        {R"([{"id":"a"},])", "the body is not valid JSON"},
    };
    // Each case gets a fresh batch, so no events from an earlier body can carry over into the next
    // result.
    for (const Case& c : cases) {
        IngestBatch batch;
        batch.body = c.body;
        EXPECT_EQ(ReadUpload(batch, 64), c.refusal) << c.body;
    }
}

// The reader takes exactly the JSON a strict parser takes: nlohmann's verdict is the reference.
TEST(UploadReader, TakesExactlyWhatAStrictJsonParserTakes) {
    // The raw strings hand their backslashes to the reader as JSON escapes, while the ordinary
    // strings put the bytes themselves into the body, which is how malformed UTF-8 gets in. No
    // expected verdict stands beside a body, so a new one can be added without working out its
    // answer first.
    const std::string bodies[] = {
        "[]",
        " [ ] ",
        "\xEF\xBB\xBF[]",
        "\xEF\xBB[]",
        "",
        " ",
        "[] []",
        "[",
        "]",
        "[,]",
        "[1,]",
        "[{},]",
        "[{\"a\":1,}]",
        "[{\"a\" 1}]",
        "[{\"a\":}]",
        "[{1:2}]",
        "[{\"a\":1 \"b\":2}]",
        // Literals and numbers.
        "[true,false,null]",
        "[tru]",
        "[nul]",
        "[True]",
        "[0,-0,1.5,-2e3,4E+2,5e-1]",
        "[01]",
        "[1.]",
        "[.5]",
        "[-]",
        "[+1]",
        "[1e]",
        "[1e+]",
        "[0x1]",
        "[123456789012345678901234567890]",
        "[1e308]",
        "[1e309]",
        "[-1e400]",
        "[1e-400]",
        "[0.000001e-320]",
        "[1" + std::string(400, '0') + "]",
        // Strings: escapes, surrogate pairs, controls, UTF-8.
        R"(["\"\\\/\b\f\n\r\t"])",
        R"(["\a"])",
        R"(["\u00e9\u00E9"])",
        R"(["\u00zz"])",
        R"(["\ud834\udd1e"])",
        R"(["\ud800"])",
        R"(["\udc00"])",
        R"(["\ud800\u0041"])",
        "[\"\t\"]",
        "[\"\x7f\"]",
        "[\"\xc3\xa9\"]",
        "[\"\xc0\x80\"]",
        "[\"\xed\xa0\x80\"]",
        "[\"\xe0\x9f\xbf\"]",
        "[\"\xf0\x9f\x98\x80\"]",
        "[\"\xf4\x90\x80\x80\"]",
        "[\"\xff\"]",
        "[\"\xc3\"]",
        "[\"abc",
        "[{\"id\":\"a\"}] x",
    };
    for (const std::string& body : bodies) {
        IngestBatch batch;
        batch.body = body;
        // Only this one refusal counts as "not JSON". A body such as [true,false,null] is refused
        // because its elements are no objects, yet it is valid JSON and must count as taken here.
        bool taken = ReadUpload(batch, 64) != "the body is not valid JSON";
        EXPECT_EQ(taken, nlohmann::json::accept(body)) << body;
        // IsJsonText is held to the same reference on its own, since it gives a verdict without
        // reading events.
        EXPECT_EQ(IsJsonText(body), nlohmann::json::accept(body)) << body;
    }
}

// An object of many keys, k0 to k(count - 1), then the key again.
std::string ManyKeys(int count, const std::string& again) {
    // With count 100 the keys end at k99, so "k7" makes a repeat and "k100" does not. An empty
    // string for again adds no further key.
    std::string body = R"([{"id":"a")";
    for (int i = 0; i < count; ++i) body += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    return body + (again.empty() ? "" : ",\"" + again + "\":0") + "}]";
}

// The cases that break two rules at once show the order: depth first, then valid JSON, then the
// array, then the elements and their ids, and repeated keys last. Elements are judged from the
// front, so [{"name":"x"},7] is refused for its id and [7,{"name":"x"}] for its 7.
TEST(UploadReader, NamesTheFirstRefusalInTheOrderTheyAreChecked) {
    struct Case {
        // A std::string, because one body holds a NUL byte in its middle and a plain C string
        // would end there.
        std::string body;
        int maxDepth;
        const char* refusal;
    };
    // Depth counts arrays and objects alike: in [{"id":"a","d":[1]}] the outer array, the event
    // and the inner array make 3, which a limit of 3 still allows, and [[1]] makes 4. Brackets
    // inside a string do not count.
    const Case cases[] = {
        // The depth is judged on the text, before anything else.
        {"[[[[", 3, "the body nests deeper than 3 levels"},
        {"x[[[[", 3, "the body nests deeper than 3 levels"},
        {R"([{"id":"a","d":[[1]]}])", 3, "the body nests deeper than 3 levels"},
        {R"([{"id":"a","d":[1]}])", 3, ""},
        {R"([{"id":"a","d":"[[[[[["}])", 3, ""},
        {"\"x\"", 64, "the body is not a JSON array"},
        {R"([{"name":"x"},7])", 64, R"(every event needs a string "id")"},
        {R"([7,{"name":"x"}])", 64, "every element must be a JSON object"},
        {R"([{"id":""}])", 64, R"(every event needs a string "id")"},
        {R"([{"id":{"x":"a"}}])", 64, R"(every event needs a string "id")"},
        // An id given twice counts by its last value, as the parsed object holds it.
        {R"([{"id":"a","id":5}])", 64, R"(every event needs a string "id")"},
        {R"([{"id":5,"id":"a"}])", 64, R"(event 0 has the key "id" twice)"},
        {R"([{"id":"a","d":{"x":1}},{"id":"b","d":{"x":1,"y":{"z":[],"z":{}}}}])", 64,
         R"(event 1 has the key "d.y.z" twice)"},
        {ManyKeys(100, "k7"), 64, R"(event 0 has the key "k7" twice)"},
        {ManyKeys(100, "k100"), 64, ""},
        // A NUL byte is no JSON, also after the array.
        {std::string(R"([{"id":"a"}])") + '\0' + "x", 64, "the body is not valid JSON"},
    };
    for (const Case& c : cases) {
        IngestBatch batch;
        batch.body = c.body;
        EXPECT_EQ(ReadUpload(batch, c.maxDepth), c.refusal) << c.body;
        // A refused body must leave no events behind, even when the events before the faulty one
        // were fine, as in the case refused for event 1.
        if (*c.refusal) {
            EXPECT_TRUE(batch.events.empty()) << c.body;
        }
    }
}

TEST(UploadReader, ReadsEscapedColumnsAsTheirText) {
    IngestBatch batch;
    // The nested name comes after the event's own name and the nested type before the event's own
    // type, so a reader that took keys from any level would get one of them wrong, whether it kept
    // the first or the last.
    batch.body =
        "[{\"\\u0069d\":\"a\\u00e9\",\"name\":\"say \\\"hi\\\"\",\"data\":{\"name\":\"inner\","
        "\"type\":\"inner\"},\"type\":\"\\ud834\\udd1e\",\"session_id\":null,"
        "\"user_id\":\"\xc3\xa9\"}]";
    ASSERT_EQ(ReadUpload(batch, 64), "");
    ASSERT_EQ(batch.events.size(), 1u);
    const IngestEvent& event = batch.events[0];
    // The body is one event with no spaces around it, so dropping the outer brackets gives its
    // text. The escapes stay as written in raw; only the columns are decoded.
    EXPECT_EQ(event.raw, batch.body.substr(1, batch.body.size() - 2));
    EXPECT_EQ(event.id, "a\xc3\xa9");
    EXPECT_EQ(event.name, "say \"hi\"");
    // The surrogate pair d834 dd1e joins into the single code point 1D11E, which takes four bytes
    // in UTF-8.
    EXPECT_EQ(event.type, "\xf0\x9d\x84\x9e");
    EXPECT_EQ(event.userId, "\xc3\xa9");
    // A null column reads as empty and does not refuse the event.
    EXPECT_EQ(event.sessionId, "");
}

TEST(UploadReader, ReadsTheColumnsAndKeepsEachEventsExactText) {
    IngestBatch batch;
    // Spaces and a line break surround the events here, and none of them may end up in raw.
    batch.body =
        R"([ {"id":"a","name":"n","type":"t","user_id":"u","session_id":"s","created_at":"2024-02-29T23:59:59.999Z"} ,
 {"id":"b","created_at":"yesterday","name":7} ])";
    ASSERT_EQ(ReadUpload(batch, 64), "");
    ASSERT_EQ(batch.events.size(), 2u);
    const IngestEvent& a = batch.events[0];
    EXPECT_EQ(
        a.raw,
        R"({"id":"a","name":"n","type":"t","user_id":"u","session_id":"s","created_at":"2024-02-29T23:59:59.999Z"})");
    EXPECT_EQ(a.name, "n");
    EXPECT_EQ(a.type, "t");
    EXPECT_EQ(a.userId, "u");
    EXPECT_EQ(a.sessionId, "s");
    // One millisecond before 1 March 2024 UTC, which is 1709251200000, so the leap day has to be
    // counted.
    EXPECT_EQ(a.createdAtMs, 1'709'251'199'999);
    EXPECT_EQ(batch.events[1].raw, R"({"id":"b","created_at":"yesterday","name":7})");
    // Only the id is required. A created_at that cannot be read gives 0 and a name that is a
    // number gives an empty text, while raw still keeps both as sent.
    EXPECT_EQ(batch.events[1].createdAtMs, 0);
    EXPECT_EQ(batch.events[1].name, "");
}

TEST(UploadReader, CreatedAtIsReadOnlyInTheLinesOwnForm) {
    // Starts at a value the epoch cannot give, so the 0 below proves that the function wrote it.
    std::int64_t ms = -1;
    EXPECT_TRUE(ParseCreatedAt("1970-01-01T00:00:00.000Z", ms));
    EXPECT_EQ(ms, 0);
    EXPECT_TRUE(ParseCreatedAt("2024-05-01T10:00:00.250Z", ms));
    EXPECT_EQ(ms, 1'714'557'600'250);
    // In turn: no milliseconds, a space for the T, a month 13, a letter among the milliseconds,
    // and nothing at all.
    for (const char* wrong : {"2024-05-01T10:00:00Z", "2024-05-01 10:00:00.250Z",
                              "2024-13-01T10:00:00.250Z", "2024-05-01T10:00:00.25xZ", ""}) {
        EXPECT_FALSE(ParseCreatedAt(wrong, ms)) << wrong;
    }
}

}  // namespace
}  // namespace tether

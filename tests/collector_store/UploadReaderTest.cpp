// An upload read into events: refused bodies, keys given twice at any level, and created_at.

#include <gtest/gtest.h>

#include "collector/UploadReader.h"

namespace tether {
namespace {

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
    for (const Case& c : cases) {
        IngestBatch batch;
        batch.body = c.body;
        EXPECT_EQ(ReadUpload(batch, 64), c.refusal) << c.body;
    }
}

TEST(UploadReader, ReadsTheColumnsAndKeepsEachEventsExactText) {
    IngestBatch batch;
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
    EXPECT_EQ(a.createdAtMs, 1'709'251'199'999);
    EXPECT_EQ(batch.events[1].raw, R"({"id":"b","created_at":"yesterday","name":7})");
    EXPECT_EQ(batch.events[1].createdAtMs, 0);
    EXPECT_EQ(batch.events[1].name, "");
}

TEST(UploadReader, CreatedAtIsReadOnlyInTheLinesOwnForm) {
    std::int64_t ms = -1;
    EXPECT_TRUE(ParseCreatedAt("1970-01-01T00:00:00.000Z", ms));
    EXPECT_EQ(ms, 0);
    EXPECT_TRUE(ParseCreatedAt("2024-05-01T10:00:00.250Z", ms));
    EXPECT_EQ(ms, 1'714'557'600'250);
    for (const char* wrong : {"2024-05-01T10:00:00Z", "2024-05-01 10:00:00.250Z",
                              "2024-13-01T10:00:00.250Z", "2024-05-01T10:00:00.25xZ", ""}) {
        EXPECT_FALSE(ParseCreatedAt(wrong, ms)) << wrong;
    }
}

}  // namespace
}  // namespace tether

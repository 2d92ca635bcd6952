#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "analytics_common/TempDir.h"
#include "engine/prefs/SqlitePreferenceStore.h"

namespace tether {
namespace {

class SqlitePreferenceStoreTest : public ::testing::Test {
  protected:
    test::TempDir dir{"tether-prefs"};
    std::string path = dir.File("prefs.sqlite3");
    Log log;
    std::shared_ptr<CapturingLogSink> captured = [this] {
        auto sink = std::make_shared<CapturingLogSink>();
        log.AddSink(sink);
        return sink;
    }();
};

TEST_F(SqlitePreferenceStoreTest, ValuesSurviveReopeningAndAbsentKeysReadAsZero) {
    // Keys that would change the SQL if they were pasted into it.
    const std::string oddKey = "it's\"; DROP TABLE prefs; --";
    {
        SqlitePreferenceStore store(path, log);
        ASSERT_TRUE(store.IsPersistent());
        store.SetInt("count", 41);
        store.SetInt("count", 42);
        store.SetFloat("best", 12.5f);
        store.SetFloat("third", 1.0f / 3.0f);
        store.SetString("level", "cave \xE2\x9C\x93");
        store.SetString(oddKey, "value with 'quotes'");
        store.SetInt("gone", 1);
        store.DeleteKey("gone");
        store.DeleteKey("never-there");
    }
    SqlitePreferenceStore store(path, log);
    EXPECT_EQ(store.GetInt("count"), 42);
    EXPECT_EQ(store.GetFloat("best"), 12.5f);
    EXPECT_EQ(store.GetFloat("third"), 1.0f / 3.0f);
    EXPECT_EQ(store.GetString("level"), "cave \xE2\x9C\x93");
    EXPECT_EQ(store.GetString(oddKey), "value with 'quotes'");
    EXPECT_FALSE(store.HasKey("gone"));
    EXPECT_EQ(store.GetInt("absent"), 0);
    EXPECT_EQ(store.GetFloat("absent"), 0.0f);
    EXPECT_EQ(store.GetString("absent"), "");
    // A key written with one type reads as absent through another.
    EXPECT_EQ(store.GetString("count"), "");
    EXPECT_EQ(store.GetInt("level"), 0);
    EXPECT_TRUE(captured->Lines().empty());
}

TEST_F(SqlitePreferenceStoreTest, EachWriteIsCommittedWhenItReturns) {
    SqlitePreferenceStore store(path, log);
    store.SetInt("launches", 7);
    // A second connection sees the value while the store is still open: nothing waits in memory.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* select = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT value FROM prefs WHERE key = 'launches'", -1, &select,
                                 nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(select), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(select, 0), 7);
    sqlite3_finalize(select);
    sqlite3_close(db);
}

TEST_F(SqlitePreferenceStoreTest, CorruptFileIsMovedAsideAndAFreshStoreStarts) {
    {
        std::ofstream garbage(path, std::ios::binary);
        garbage << "this is not a database, just some bytes that happen to be here"
                << std::string(4096, '\x7f');
    }
    SqlitePreferenceStore store(path, log);
    EXPECT_TRUE(store.IsPersistent());
    EXPECT_EQ(store.GetInt("anything"), 0);
    store.SetInt("after", 3);
    EXPECT_TRUE(std::filesystem::exists(path + ".corrupt"));
    auto errors = captured->Messages(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(path + ".corrupt"), std::string::npos) << errors[0];

    SqlitePreferenceStore reopened(path, log);
    EXPECT_EQ(reopened.GetInt("after"), 3);
    EXPECT_EQ(captured->Messages(LogLevel::Error).size(), 1u);
}

TEST_F(SqlitePreferenceStoreTest, UnwritableFolderFallsBackToMemoryWithAnError) {
    // A file where the data folder should be: no one, not even root, can make the database there.
    std::ofstream(dir.File("blocked")) << "x";
    SqlitePreferenceStore store(dir.File("blocked/prefs.sqlite3"), log);
    EXPECT_FALSE(store.IsPersistent());
    store.SetInt("count", 5);
    EXPECT_EQ(store.GetInt("count"), 5);
    EXPECT_EQ(captured->Messages(LogLevel::Error).size(), 1u);
}

}  // namespace
}  // namespace tether

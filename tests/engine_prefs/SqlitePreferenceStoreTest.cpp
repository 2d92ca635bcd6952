#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "analytics_common/TempDir.h"
#include "engine/Clocks.h"
#include "engine/prefs/SqlitePreferenceStore.h"

namespace tether {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds PATIENCE{20};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The value a second connection reads from the file, or "" when the key is not there.
std::string ValueInFile(const std::string& path, const std::string& key) {
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* select = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM prefs WHERE key = ?1", -1, &select,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_text(select, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(select) == SQLITE_ROW)
                value = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
        }
        sqlite3_finalize(select);
    }
    sqlite3_close(db);
    return value;
}

// Fills the file system that holds `folder` until a write fails for want of space.
void FillDisk(const fs::path& folder) {
    std::ofstream filler(folder / "filler", std::ios::binary);
    std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) &&
           filler.flush()) {
    }
}

class SqlitePreferenceStoreTest : public ::testing::Test {
  protected:
    test::TempDir dir{"tether-prefs"};
    std::string path = dir.File("prefs.sqlite3");
    ManualClock clock;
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
        SqlitePreferenceStore store(path, log, clock);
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
        // Reads come from memory at once, whatever the worker has written so far.
        EXPECT_EQ(store.GetInt("count"), 42);
        EXPECT_FALSE(store.HasKey("gone"));
    }
    SqlitePreferenceStore store(path, log, clock);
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
    // A text read into a kept buffer reads as GetString does, and says whether the key exists.
    std::string into = "stale";
    EXPECT_TRUE(store.CopyString("level", into));
    EXPECT_EQ(into, "cave \xE2\x9C\x93");
    EXPECT_TRUE(store.CopyString("count", into));
    EXPECT_EQ(into, "");
    into = "stale";
    EXPECT_FALSE(store.CopyString("absent", into));
    EXPECT_EQ(into, "");
    EXPECT_TRUE(captured->Lines().empty());
}

// A reader may keep what it read while the revision stays: so every kind of write moves it, and
// reads, and a delete that finds nothing, do not.
TEST_F(SqlitePreferenceStoreTest, EveryWriteMovesTheRevisionAndReadsDoNot) {
    SqlitePreferenceStore store(path, log, clock);
    struct Step {
        const char* what;
        std::function<void()> act;
        bool moves;
    };
    std::string into;
    std::vector<Step> steps{
        {"set a text", [&] { store.SetString("id", "a"); }, true},
        {"read it", [&] { store.CopyString("id", into); }, false},
        {"set the same text again", [&] { store.SetString("id", "a"); }, true},
        {"set an int", [&] { store.SetInt("count", 1); }, true},
        {"set a float", [&] { store.SetFloat("score", 1.5f); }, true},
        {"read each", [&] { store.GetInt("count"), store.GetFloat("score"), store.HasKey("id"); },
         false},
        {"delete a key", [&] { store.DeleteKey("count"); }, true},
        {"delete a key that is not there", [&] { store.DeleteKey("absent"); }, false},
    };
    for (const Step& step : steps) {
        std::uint64_t before = store.Revision();
        step.act();
        EXPECT_EQ(store.Revision() != before, step.moves) << step.what;
    }
}

TEST_F(SqlitePreferenceStoreTest, WritersOnSeveralThreadsLeaveTheFileAsTheyLeftTheMemory) {
    {
        SqlitePreferenceStore store(path, log, clock);
        std::vector<std::jthread> writers;
        for (int w = 0; w < 3; ++w) {
            writers.emplace_back([&store, w] {
                std::string key = "writer" + std::to_string(w);
                for (int i = 1; i <= 500; ++i) {
                    store.SetInt(key, i);
                    // Everyone writes the shared key: the file must end with what memory holds.
                    store.SetInt("shared", w * 1000 + i);
                    if (i % 100 == 0) {
                        EXPECT_TRUE(store.Flush());
                    }
                }
            });
        }
        writers.clear();
        EXPECT_TRUE(store.Flush());
        EXPECT_EQ(ValueInFile(path, "shared"), std::to_string(store.GetInt("shared")));
    }
    SqlitePreferenceStore store(path, log, clock);
    for (int w = 0; w < 3; ++w) EXPECT_EQ(store.GetInt("writer" + std::to_string(w)), 500);
}

TEST_F(SqlitePreferenceStoreTest, AFlushedWriteIsInTheFileAndSurvivesTheProcessBeingKilled) {
    pid_t child = fork();
    ASSERT_NE(child, -1) << std::strerror(errno);
    if (child == 0) {
        // No destructor runs: the worker's commits are all there is.
        SqlitePreferenceStore store(path, log, clock);
        store.SetInt("launches", 7);
        store.SetString("user", "4b0c");
        if (!store.Flush() || ValueInFile(path, "launches") != "7") _exit(1);
        raise(SIGKILL);
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child exited with " << WEXITSTATUS(status)
                                     << " (1: the value was not in the file after Flush)";
    SqlitePreferenceStore store(path, log, clock);
    EXPECT_EQ(store.GetInt("launches"), 7);
    EXPECT_EQ(store.GetString("user"), "4b0c");
}

TEST_F(SqlitePreferenceStoreTest, OnlyAFileSqliteCallsDamagedIsMovedAside) {
    // A healthy store with enough rows to span many pages, whose pages after the first are then
    // overwritten; and a file that never was a database.
    auto corruptPages = [&] {
        {
            SqlitePreferenceStore store(path, log, clock);
            for (int i = 0; i < 300; ++i)
                store.SetString("key" + std::to_string(i), std::string(200, 'a' + i % 26));
        }
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(4096);
        std::string garbage(16 * 4096, '\x5a');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    };
    auto notADatabase = [&] {
        std::ofstream garbage(path, std::ios::binary);
        garbage << "this is not a database, just some bytes that happen to be here"
                << std::string(4096, '\x7f');
    };
    struct Damage {
        const char* name;
        std::function<void()> apply;
    };
    for (const Damage& damage :
         {Damage{"corrupt pages", corruptPages}, Damage{"not a database", notADatabase}}) {
        SCOPED_TRACE(damage.name);
        fs::remove(path + ".corrupt");
        captured->Clear();
        damage.apply();
        {
            SqlitePreferenceStore store(path, log, clock);
            EXPECT_TRUE(store.IsPersistent());
            EXPECT_EQ(store.GetString("key1"), "");
            store.SetInt("after", 3);
        }
        EXPECT_TRUE(fs::exists(path + ".corrupt"));
        auto errors = captured->Messages(LogLevel::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(path + ".corrupt"), std::string::npos) << errors[0];

        SqlitePreferenceStore reopened(path, log, clock);
        EXPECT_EQ(reopened.GetInt("after"), 3);
        EXPECT_EQ(captured->Messages(LogLevel::Error).size(), 1u);
    }
}

TEST_F(SqlitePreferenceStoreTest, APathThatCannotHoldTheFileRunsInMemoryAndIsLeftAlone) {
    // A file where the data folder should be, and a folder where the store's file should be:
    // no one, not even root, can make the database there, and neither is damage to move aside.
    std::ofstream(dir.File("blocked")) << "x";
    fs::create_directories(dir.File("folder/prefs.sqlite3"));
    for (std::string where :
         {dir.File("blocked/prefs.sqlite3"), dir.File("folder/prefs.sqlite3")}) {
        SCOPED_TRACE(where);
        captured->Clear();
        {
            SqlitePreferenceStore store(where, log, clock);
            EXPECT_FALSE(store.IsPersistent());
            store.SetInt("count", 5);
            store.SetInt("count", 6);
            EXPECT_EQ(store.GetInt("count"), 6);
            EXPECT_FALSE(store.Flush());
            EXPECT_EQ(captured->Messages(LogLevel::Error).size(), 1u);
        }
        EXPECT_FALSE(fs::exists(where + ".corrupt"));
    }
    EXPECT_TRUE(fs::is_directory(dir.File("folder/prefs.sqlite3")));
}

// A tmpfs of a few hundred KB mounted for one test: a disk that can be filled or made read-only.
class ScratchDisk {
  public:
    explicit ScratchDisk(const fs::path& where) : _where(where) {
        fs::create_directories(_where);
        if (geteuid() != 0) {
            _error = "not running as root";
        } else if (mount("tmpfs", _where.c_str(), "tmpfs", 0, "size=320k") != 0) {
            _error = std::strerror(errno);
        }
    }
    ~ScratchDisk() {
        if (_error.empty()) umount2(_where.c_str(), MNT_DETACH);
    }
    const std::string& Error() const { return _error; }
    bool SetReadOnly(bool readOnly) {
        unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        return mount(nullptr, _where.c_str(), nullptr, flags, "size=320k") == 0;
    }

  private:
    fs::path _where;
    std::string _error;
};

class SqlitePreferenceStoreDiskTest : public SqlitePreferenceStoreTest {
  protected:
    void SetUp() override {
        if (!disk.Error().empty())
            GTEST_SKIP() << "needs a small tmpfs of its own (" << disk.Error() << ")";
        path = (diskPath / "prefs.sqlite3").string();
        SqlitePreferenceStore store(path, log, clock);
        store.SetString("QUORVANE_ANALYTICS_USER_IDENTIFIER", "the-players-id");
        store.SetInt("Drelbeck_GameCount", 12);
    }

    // The old values are served, a change is kept in memory, the file stays as it was and the
    // log has one error however often the store tries.
    void PlayAGameOnTheBrokenDisk(SqlitePreferenceStore& store, const std::string& fileBefore) {
        EXPECT_FALSE(store.IsPersistent());
        EXPECT_EQ(store.GetString("QUORVANE_ANALYTICS_USER_IDENTIFIER"), "the-players-id");
        store.SetInt("Drelbeck_GameCount", store.GetInt("Drelbeck_GameCount") + 1);
        EXPECT_FALSE(store.Flush());
        EXPECT_FALSE(store.Flush());
        EXPECT_EQ(store.GetInt("Drelbeck_GameCount"), 13);
        EXPECT_EQ(ReadFile(path), fileBefore);
        EXPECT_FALSE(fs::exists(path + ".corrupt"));
        EXPECT_EQ(captured->Messages(LogLevel::Error).size(), 1u);
    }

    // What the test sees once the store is closed and the disk is healthy again: the values the
    // store was given while the file could not take them are there, beside the old ones.
    void ExpectEverythingSaved() {
        EXPECT_FALSE(fs::exists(path + ".corrupt"));
        EXPECT_EQ(ValueInFile(path, "QUORVANE_ANALYTICS_USER_IDENTIFIER"), "the-players-id");
        EXPECT_EQ(ValueInFile(path, "Drelbeck_GameCount"), "13");
    }

    fs::path diskPath = dir.Path() / "disk";
    ScratchDisk disk{diskPath};
};

TEST_F(SqlitePreferenceStoreDiskTest, AReadOnlyFolderKeepsTheFileAndWritesWhenItIsWritableAgain) {
    ASSERT_TRUE(disk.SetReadOnly(true)) << std::strerror(errno);
    std::string before = ReadFile(path);
    {
        SqlitePreferenceStore store(path, log, clock);
        PlayAGameOnTheBrokenDisk(store, before);

        ASSERT_TRUE(disk.SetReadOnly(false)) << std::strerror(errno);
        // The worker tries again by itself once the retry interval has passed on the clock.
        clock.Advance(SqlitePreferenceStore::RETRY_SECONDS);
        EXPECT_TRUE(store.WaitUntilCommitted(PATIENCE));
        EXPECT_TRUE(store.IsPersistent());
    }
    EXPECT_TRUE(captured->Contains("takes writes again"));
    EXPECT_EQ(captured->Messages(LogLevel::Error).size(), 1u);
    ExpectEverythingSaved();
}

TEST_F(SqlitePreferenceStoreDiskTest, AFullDiskKeepsTheFileServesFromMemoryAndRetries) {
    // Full before the store opens: SQLite cannot make the files beside the database.
    FillDisk(diskPath);
    std::string before = ReadFile(path);
    {
        SqlitePreferenceStore store(path, log, clock);
        PlayAGameOnTheBrokenDisk(store, before);
        fs::remove(diskPath / "filler");
        EXPECT_TRUE(store.Flush());
    }
    ExpectEverythingSaved();

    // Full while the store is open: its writes fail, are kept, and are logged once.
    captured->Clear();
    {
        SqlitePreferenceStore store(path, log, clock);
        ASSERT_TRUE(store.IsPersistent());
        FillDisk(diskPath);
        for (int i = 0; i < 3; ++i) {
            store.SetString("Drelbeck_Level", std::string(64 * 1024, 'a' + i));
            EXPECT_FALSE(store.Flush());
        }
        EXPECT_FALSE(store.IsPersistent());
        EXPECT_EQ(store.GetString("Drelbeck_Level"), std::string(64 * 1024, 'c'));
        EXPECT_EQ(captured->Messages(LogLevel::Error).size(), 1u);
        fs::remove(diskPath / "filler");
        clock.Advance(SqlitePreferenceStore::RETRY_SECONDS);
        EXPECT_TRUE(store.WaitUntilCommitted(PATIENCE));
    }
    EXPECT_EQ(captured->Messages(LogLevel::Error).size(), 1u);
    ExpectEverythingSaved();
    EXPECT_EQ(ValueInFile(path, "Drelbeck_Level"), std::string(64 * 1024, 'c'));
}

}  // namespace
}  // namespace tether

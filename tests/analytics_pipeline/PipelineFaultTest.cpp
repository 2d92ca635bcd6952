// The pipeline on a bad day: broken lines, a gateway that refuses large bodies, a folder that
// cannot be changed, a full disk.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "analytics/pipeline/detail/EventLineCheck.h"
#include "analytics_common/ScratchDisk.h"
#include "analytics_pipeline/PipelineFixture.h"

namespace tether {
namespace {

namespace fs = std::filesystem;
using Manager = QuorvaneAnalyticsManager;

std::string EventText(const std::string& id, std::size_t padding = 0) {
    return nlohmann::json{{"id", id}, {"name", "app_open"}, {"pad", std::string(padding, 'x')}}
        .dump();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> QuarantineEntries(const std::string& path) {
    std::vector<std::string> entries;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) entries.push_back(line);
    return entries;
}

TEST(LineCheck, TakesOneWholeEventObjectOnly) {
    std::string deep = R"({"id":"d","a":)" + std::string(70, '[') + std::string(70, ']') + "}";
    std::string deepEnough =
        R"({"id":"d","a":)" + std::string(61, '[') + std::string(61, ']') + "}";
    struct Case {
        std::string line;
        std::string reason;  // empty: may be sent
    };
    const Case cases[] = {
        {R"({"id":"a","name":"app_open","data":{"x":[1,2.5,"é",null,true]}})", ""},
        {deepEnough, ""},
        {R"({"name":"app_open"})", R"(no string "id")"},
        {R"({"id":7})", R"(no string "id")"},
        {R"({"data":{"id":"nested"}})", R"(no string "id")"},
        {R"([{"id":"a"}])", "not a JSON object"},
        {R"("id")", "not a JSON object"},
        {R"({"id":"a"} {"id":"b"})", "not one whole JSON object"},
        {R"({"id":"a","na)", "not one whole JSON object"},
        {"garbage", "not one whole JSON object"},
        {std::string(R"({"id":"a","n":")") + '\0' + "\"}", "not one whole JSON object"},
        {"{\"id\":\"a\xff\"}", "not valid UTF-8 at byte 8"},
        {"{\"id\":\"\xed\xa0\x80\"}", "not valid UTF-8"},      // a surrogate
        {"{\"id\":\"\xc0\xaf\"}", "not valid UTF-8"},          // an overlong form
        {"{\"id\":\"\xf4\x90\x80\x80\"}", "not valid UTF-8"},  // past U+10FFFF
        {R"({"id":"\ud800"})", "not one whole JSON object"},   // a lone surrogate escape
        {deep, "nested deeper than 63 levels"},
        {EventText("long", 100), "longer than the line limit of 64 bytes"},
    };
    for (const Case& c : cases) {
        std::string reason =
            detail::CheckSendableLine(c.line, c.reason.starts_with("longer") ? 64 : 4096);
        if (c.reason.empty()) {
            EXPECT_EQ(reason, "") << c.line;
        } else {
            EXPECT_TRUE(reason.starts_with(c.reason)) << c.line << ": " << reason;
        }
    }
}

// A gateway that is down the way a crashed ingest behind a load balancer is: it takes each
// connection on 127.0.0.1 and closes it at once, so every request fails with no answer.
class ClosingGateway {
  public:
    ClosingGateway() {
        _socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(_socket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(_socket, 64) != 0 ||
            ::getsockname(_socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        _port = ntohs(address.sin_port);
        _thread = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                pollfd ready{_socket, POLLIN, 0};
                if (::poll(&ready, 1, 20) <= 0) continue;
                int connection = ::accept4(_socket, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) continue;
                ++_connections;
                ::close(connection);
            }
        });
    }
    ~ClosingGateway() { Stop(); }
    void Stop() {
        if (_thread.joinable()) {
            _thread.request_stop();
            _thread.join();
        }
        if (_socket >= 0) ::close(_socket);
        _socket = -1;
    }
    int Port() const { return _port; }
    int Connections() const { return _connections; }

  private:
    int _socket = -1;
    int _port = 0;
    std::atomic<int> _connections{0};
    std::jthread _thread;
};

class PipelineFaultTest : public test::PipelineFixture {
  protected:
    AnalyticsConfig config;
};

// 771 files waiting, and a gateway that is down for 30 s: it costs the gateway a probe at a time,
// not a request per file and retry, and every event goes up once it is back.
class DownGatewayTest : public PipelineFaultTest {
  protected:
    static constexpr int FILES = 771;
    void WriteBacklog() {
        fs::create_directories(Folder());
        for (int f = 0; f < FILES; ++f) {
            std::string name = "events_" + std::to_string(1'700'000'000 + f);
            WriteFile(Folder() + name + ".jsonl",
                      EventText(name + "-a") + "\n" + EventText(name + "-b") + "\n");
        }
    }
    void ExpectEverythingDeliveredOnceBack() {
        RunFor(120.0);
        EXPECT_EQ(collector->Stats().eventsAccepted, 2 * FILES);
        EXPECT_EQ(collector->Stats().duplicates, 0);
        EXPECT_TRUE(Files().empty());
    }
};

TEST_F(DownGatewayTest, ThatAnswers503) {
    WriteBacklog();
    collector->SetFailRate(1.0);
    Manager::Init(config);
    RunFor(30.0);
    // The first pass's four uploads, then a probe after 4, 8 and 15 s.
    EXPECT_LE(collector->Stats().requests, 10);
    EXPECT_GE(collector->Stats().requests, 5);
    collector->SetFailRate(0.0);
    ExpectEverythingDeliveredOnceBack();
}

TEST_F(DownGatewayTest, ThatTakesEachConnectionAndClosesIt) {
    EndRun();
    auto down = std::make_unique<ClosingGateway>();
    ASSERT_NE(down->Port(), 0);
    gatewayUrl = "http://127.0.0.1:" + std::to_string(down->Port());
    StartRun();
    WriteBacklog();
    Manager::Init(config);
    RunFor(30.0);
    EXPECT_LE(down->Connections(), 10);
    EXPECT_GE(down->Connections(), 5);
    EXPECT_NE(LogMessagesWith("Error when sending events: ").size(), 0u);

    // Back, on the same address.
    int port = down->Port();
    down.reset();
    collector->Stop();
    CollectorSettings settings;
    settings.port = port;
    collector = std::make_unique<Collector>(settings);
    std::string error;
    ASSERT_TRUE(collector->Start(error)) << error;
    ExpectEverythingDeliveredOnceBack();
}

// A device that stops answering holds the file worker inside write(): the pass on the main thread
// must still finish at once, not wait for the worker. A FIFO where the first event file goes
// stands in for the device: writes to it block once its buffer is full and nobody reads.
TEST_F(PipelineFaultTest, APassNeverWaitsForAWriteThatHangs) {
    fs::create_directories(Folder());
    // The first file is named after the start of the run, the clock's start.
    std::string stalled = Folder() + "events_1767225600.jsonl";
    ASSERT_EQ(mkfifo(stalled.c_str(), 0644), 0);
    int drain = open(stalled.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(drain, 0);
    config.maxNumberOfEventsPerFile = 1000;
    Manager::Init(config);
    loop.RunDue();
    LearnAdvertisingId();
    // Far more than the FIFO's buffer: the worker blocks in write().
    for (int i = 0; i < 400; ++i) {
        Manager::TrackCustomEvent("stall", AnalyticsDictionary{{"seq", std::int64_t{i}}});
    }
    EXPECT_FALSE(TheTracker().WaitForAppends(0.2));

    auto pass = std::async(std::launch::async, [] { Tracker::Instance().RetrieveAndSendEvents(); });
    bool passed = pass.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(passed) << "the pass waited for the stalled write";

    // Let the worker go: nobody may read the FIFO as an event file afterwards.
    ::unlink(stalled.c_str());
    char sink[65536];
    while (!TheTracker().WaitForAppends(0.01)) {
        while (::read(drain, sink, sizeof sink) > 0) {
        }
    }
    ::close(drain);
    pass.wait();
    Settle();
}

TEST_F(PipelineFaultTest, BadLinesGoToQuarantineAndTheGoodOnesGoUp) {
    fs::create_directories(Folder());
    std::string file = "events_1767220000.jsonl";
    std::string bad[] = {"garbage",
                         std::string("\x01\x02\xff\xfe", 4),
                         "{\"id\":\"bad\xc3\"}",
                         R"(["not","an","object"])",
                         R"({"name":"no id"})",
                         EventText("too-long", 400)};
    std::string content = EventText("good-1") + "\n";
    for (const std::string& line : bad) content += line + "\n";
    content += EventText("good-2") + "\n" + R"({"id":"torn","na)";
    WriteFile(Folder() + file, content);
    // Neither a stray file nor a folder in the event folder is an event file.
    WriteFile(Folder() + "notes.txt", "not events\n");
    fs::create_directories(Folder() + "events_1767220001.jsonl");
    fs::create_directories(Folder() + "old");

    config.maxLineBytes = 200;
    Manager::Init(config);
    Settle();
    RunFor(30.0);

    auto stored = Stored();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["id"], "good-1");
    EXPECT_EQ(stored[1]["id"], "good-2");
    EXPECT_EQ(collector->Stats().requests, 1);
    EXPECT_EQ(collector->Stats().rejected, 0);
    EXPECT_FALSE(fs::exists(Folder() + file));
    EXPECT_TRUE(fs::exists(Folder() + "notes.txt"));
    EXPECT_TRUE(fs::is_directory(Folder() + "events_1767220001.jsonl"));
    EXPECT_TRUE(fs::is_directory(Folder() + "old"));
    EXPECT_EQ(TheTracker().FilesLeft(), 0u);

    // Every bad line, kept as it was with its file, line number and byte offset.
    std::string quarantine = TheTracker().QuarantinePath();
    EXPECT_EQ(fs::path(quarantine).parent_path(), DataFolder());
    auto entries = QuarantineEntries(quarantine);
    ASSERT_EQ(entries.size(), 7u);
    std::int64_t offset = static_cast<std::int64_t>(EventText("good-1").size() + 1);
    for (std::size_t i = 0; i < 6; ++i) {
        std::string head =
            file + "\t" + std::to_string(i + 2) + "\t" + std::to_string(offset) + "\t";
        EXPECT_TRUE(entries[i].starts_with(head)) << entries[i];
        EXPECT_TRUE(entries[i].ends_with("\t" + bad[i])) << entries[i];
        offset += static_cast<std::int64_t>(bad[i].size() + 1);
    }
    EXPECT_NE(entries[5].find("longer than the line limit of 200 bytes"), std::string::npos);
    EXPECT_TRUE(entries[6].starts_with(file + "\t9\t"));
    EXPECT_TRUE(entries[6].ends_with("\t" + std::string(R"({"id":"torn","na)")));
    EXPECT_EQ(TheTracker().LinesQuarantined(), 7);
    EXPECT_EQ(LogMessagesWith("Moved 7 line(s) of '" + file + "'").size(), 1u);
}

TEST_F(PipelineFaultTest, ALineFailingItsUploadIsQuarantinedOnce) {
    fs::create_directories(Folder());
    WriteFile(Folder() + "events_1767220000.jsonl", EventText("good") + "\nbroken\n");
    collector->SetFailRate(1.0);
    Manager::Init(config);
    Settle();
    RunFor(20.0);  // read three times
    EXPECT_GE(collector->Stats().requests, 3);
    EXPECT_EQ(QuarantineEntries(TheTracker().QuarantinePath()).size(), 1u);
    collector->SetFailRate(0.0);
    RunFor(30.0);
    EXPECT_EQ(collector->Stats().eventsAccepted, 1);
    EXPECT_TRUE(Files().empty());
}

TEST_F(PipelineFaultTest, ABatchTooLargeForTheGatewayGoesUpInHalves) {
    // Bodies of up to 20 events of about 1 KB.
    CollectorSettings settings;
    settings.maxBodyBytes = 20 * 1100;
    collector = std::make_unique<Collector>(settings);
    std::string error;
    ASSERT_TRUE(collector->Start(error)) << error;
    EndRun();
    StartRun();
    fs::create_directories(Folder());
    std::string content;
    for (int i = 0; i < 51; ++i) content += EventText("e" + std::to_string(i), 1000) + "\n";
    WriteFile(Folder() + "events_1767220000.jsonl", content);
    // An event the gateway will never take: what came before it goes up once, it and the rest
    // of its file wait, and the file stays.
    WriteFile(Folder() + "events_1767220001.jsonl", EventText("pre-0") + "\n" + EventText("pre-1") +
                                                        "\n" + EventText("huge", 30 * 1100) + "\n" +
                                                        EventText("post-0") + "\n");

    Manager::Init(config);
    Settle();
    RunFor(20.0);  // two more tries of the second file
    std::vector<std::string> ids, others;
    for (const auto& event : Stored()) {
        std::string id = event["id"];
        (id.starts_with("e") ? ids : others).push_back(id);
    }
    ASSERT_EQ(ids.size(), 51u);
    for (int i = 0; i < 51; ++i) EXPECT_EQ(ids[i], "e" + std::to_string(i));
    EXPECT_EQ(others, (std::vector<std::string>{"pre-0", "pre-1"}));
    EXPECT_EQ(collector->Stats().duplicates, 0);
    // 51 refused, 26 refused, then parts of 13 (13, 13, 13, 12); 4 refused, then 2.
    EXPECT_EQ(collector->Stats().batchesAccepted, 5);
    EXPECT_EQ(Files(), std::vector<std::string>{"events_1767220001.jsonl"});
    EXPECT_TRUE(captured->Contains("Retry pushing 'events_1767220001.jsonl' file in 4 seconds"));
    EXPECT_TRUE(captured->Contains("Retry pushing 'events_1767220001.jsonl' file in 8 seconds"));
    EXPECT_TRUE(captured->Contains("Error when sending events: HTTP 413"));
    ASSERT_TRUE(TheTracker().FileState("events_1767220001.jsonl"));
    EXPECT_EQ(TheTracker().FileState("events_1767220001.jsonl")->LinesAccepted, 2u);
}

// A crash after the last event's bytes but before its line feed leaves a whole event: it goes up.
// A real tear still fails the line check.
TEST_F(PipelineFaultTest, AWholeLastLineWithoutItsLineFeedGoesUp) {
    fs::create_directories(Folder());
    WriteFile(Folder() + "events_1767220000.jsonl",
              EventText("good-1") + "\n" + EventText("no-feed"));
    WriteFile(Folder() + "events_1767220001.jsonl",
              EventText("good-2") + "\n" + R"({"id":"torn","na)");
    Manager::Init(config);
    Settle();
    std::vector<std::string> ids;
    for (const auto& event : Stored()) ids.push_back(event["id"]);
    std::sort(ids.begin(), ids.end());  // the two files go up side by side
    EXPECT_EQ(ids, (std::vector<std::string>{"good-1", "good-2", "no-feed"}));
    auto entries = QuarantineEntries(TheTracker().QuarantinePath());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].starts_with("events_1767220001.jsonl\t2\t")) << entries[0];
    EXPECT_TRUE(Files().empty());
}

// The quarantine file is the record of what was moved: a file that waits on the device for a
// gateway that is down is read again in every run, and its bad lines are moved the first time
// only. Before, each run added a full copy of them.
TEST_F(PipelineFaultTest, ABadLineIsQuarantinedOnceAcrossRuns) {
    fs::create_directories(Folder());
    std::string file = "events_1767220000.jsonl";
    WriteFile(Folder() + file, EventText("good") + "\ngarbage\n" + R"({"name":"no id"})" + "\n" +
                                   EventText("long", 300) + "\n" + R"({"id":"torn","na)");
    config.maxLineBytes = 200;
    collector->SetFailRate(1.0);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        if (run > 0) {
            EndRun();
            StartRun();
        }
        Manager::Init(config);
        Settle();
        RunFor(20.0);  // read again after each failed upload
        EXPECT_EQ(QuarantineEntries(TheTracker().QuarantinePath()).size(), 4u);
        EXPECT_EQ(TheTracker().LinesQuarantined(), run == 0 ? 4 : 0);
    }
    collector->SetFailRate(0.0);
    RunFor(10.0);
    EXPECT_EQ(collector->Stats().eventsAccepted, 1);
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(QuarantineEntries(TheTracker().QuarantinePath()).size(), 4u);
}

class PipelineDiskTest : public PipelineFaultTest {
  protected:
    void SetUp() override {
        if (!disk.Error().empty())
            GTEST_SKIP() << "needs a small tmpfs of its own (" << disk.Error() << ")";
        dataFolder = disk.Path();
        PipelineFaultTest::SetUp();
    }
    test::ScratchDisk disk{data.Path() / "disk", "256k"};
};

TEST_F(PipelineDiskTest, AFileThatCannotBeDeletedIsSentOnceAndDeletedLater) {
    fs::create_directories(Folder());
    for (int k = 0; k < 2; ++k) {
        WriteFile(Folder() + "events_176722000" + std::to_string(k) + ".jsonl",
                  EventText("left-" + std::to_string(k)) + "\n");
    }
    ASSERT_TRUE(disk.SetReadOnly(true)) << std::strerror(errno);
    Manager::Init(config);
    Settle();
    for (int i = 0; i < 3; ++i) {
        Manager::TrackEvent(EventName::app_open);  // lost, and said once
        RunFor(10.0);
    }
    EXPECT_EQ(LogMessagesWith("cannot open the event file").size(), 1u);
    EXPECT_EQ(TheTracker().EventsLost(), 3);
    EXPECT_EQ(collector->Stats().eventsAccepted, 2);
    EXPECT_EQ(collector->Stats().duplicates, 0);
    EXPECT_EQ(collector->Stats().requests, 2);
    EXPECT_EQ(LogMessagesWith("Cannot delete 'events_1767220000.jsonl' File: ").size(), 1u);
    EXPECT_EQ(Files().size(), 2u);
    EXPECT_EQ(TheTracker().FilesLeft(), 0u);

    ASSERT_TRUE(disk.SetReadOnly(false));
    RunFor(5.0);
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(LogMessagesWith("Deleted 'events_1767220001.jsonl' File at last").size(), 1u);
    EXPECT_EQ(collector->Stats().requests, 2);
}

TEST_F(PipelineDiskTest, AWriteCutShortByAFullDiskLeavesNoFragment) {
    Manager::Init(config);
    Settle();
    // Fill the disk but for a little less than a line.
    {
        std::ofstream filler(DataFolder() / "filler", std::ios::binary);
        std::string block(1024, 'f');
        while (filler.write(block.data(), block.size())) {
        }
    }
    for (int i = 0; i < 40; ++i) Manager::TrackEvent(EventName::app_open);
    Settle();
    fs::remove(DataFolder() / "filler");
    for (int i = 0; i < 3; ++i) Manager::TrackEvent(EventName::game_start);
    Settle();
    RunFor(5.0);
    // Every line that reached the disk is whole, so every one is sent and none quarantined.
    EXPECT_EQ(TheTracker().LinesQuarantined(), 0);
    EXPECT_EQ(collector->Stats().rejected, 0);
    EXPECT_EQ(collector->Stats().eventsAccepted, TheTracker().EventsWritten());
    EXPECT_GE(TheTracker().EventsWritten(), 3);
    EXPECT_FALSE(LogMessagesWith("cannot append to ").empty());
    EXPECT_TRUE(LogMessagesWith("Moved").empty());
}

}  // namespace
}  // namespace tether

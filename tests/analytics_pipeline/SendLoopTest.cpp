#include <deque>
#include <map>

#include "analytics_pipeline/PipelineFixture.h"

namespace tether {
namespace {

using Manager = QuorvaneAnalyticsManager;

// A gateway whose answer to each file's upload the test writes down beforehand: a file is known
// by the marker in its events' ids, and anything else is taken at once. A held upload waits
// until the test lets it go. Answers arrive on the main loop, as the HTTP client's do.
class ScriptedGateway : public IHttpClient {
  public:
    enum class Answer { Take, Refuse, Hold };

    explicit ScriptedGateway(MainLoop& loop) : _loop(loop) {}

    void Script(const std::string& marker, std::vector<Answer> answers) {
        _answers[marker].assign(answers.begin(), answers.end());
    }
    void Send(HttpRequest request, HttpCompletion completion) override {
        bodies.push_back(request.body);
        Answer answer = Answer::Take;
        for (auto& [marker, answers] : _answers) {
            if (request.body.find("\"" + marker + "-") == std::string::npos || answers.empty())
                continue;
            answer = answers.front();
            answers.pop_front();
        }
        if (answer == Answer::Hold) {
            _held.push_back(std::move(completion));
            return;
        }
        // Refused by status, not a failing gateway: each file keeps its own back-off.
        HttpResponse response = answer == Answer::Take ? HttpResponse{true, 200, ""}
                                                       : HttpResponse{false, 400, "HTTP 400"};
        _loop.Post([completion = std::move(completion), response] { completion(response); });
    }
    void TakeHeld() {
        for (HttpCompletion& completion : _held)
            _loop.Post([completion = std::move(completion)] { completion({true, 200, ""}); });
        _held.clear();
    }

    std::vector<std::string> bodies;  // of every upload, in the order they were sent

  private:
    MainLoop& _loop;
    std::map<std::string, std::deque<Answer>> _answers;
    std::vector<HttpCompletion> _held;
};

class SendLoopTest : public test::PipelineFixture {
  protected:
    void SetUp() override {
        PipelineFixture::SetUp();
        // The same run, its uploads going to the scripted gateway instead.
        EndRun();
        app = std::make_unique<HostAppServices>(AppSettings(), loop);
        AnalyticsServices services = test::LocalServices(clock, loop, log, prefs, *app);
        services.http = &gateway;
        services.gatewayUrlTemplate = "http://127.0.0.1:9";
        runtime = std::make_unique<AnalyticsRuntime>(services);
    }
    void TearDown() override {
        runtime.reset();
        app.reset();
    }
    // Runs the main loop until nothing is left to do now (held uploads stay held).
    void SettleHere() {
        for (int round = 0; round < 1000; ++round) {
            ASSERT_TRUE(TheTracker().WaitForAppends());
            if (loop.RunDue() == 0) return;
        }
        FAIL() << "the pipeline never settled";
    }
    // The lines of the pass that runs now: a read's, or why a file is left alone, in their order.
    std::vector<std::string> NextPassLines() {
        captured->Clear();
        SettleHere();
        std::vector<std::string> lines;
        for (const auto& line : captured->Lines()) {
            for (const char* fragment : {"Found '", "' is being processed", "Too early to "}) {
                if (line.message.find(fragment) == std::string::npos) continue;
                // From the start of the message: "Found", "The file" or "Too early".
                std::string_view message(line.message);
                lines.emplace_back(message.substr(message.find("Tracker: ") + 9));
            }
        }
        return lines;
    }
    // extra: a line written between the file's two events.
    void WriteFile(const std::string& name, const std::string& marker,
                   const std::string& extra = {}) {
        std::filesystem::create_directories(Folder());
        std::ofstream out(Folder() + name);
        for (int i = 0; i < 2; ++i) {
            out << R"({"id":")" << marker << "-" << i << R"(","name":"app_open"})"
                << "\n";
            if (i == 0 && !extra.empty()) out << extra << "\n";
        }
    }

    ScriptedGateway gateway{loop};
};

// The files a pass goes over change between passes: delivered ones go, the current one joins,
// one waits its retry, one stays in flight. Each pass names the files it has now, each once, in
// their order, and none of those gone.
TEST_F(SendLoopTest, EachPassNamesTheFilesOfItsOwnListAfterFilesWentAndCame) {
    using A = ScriptedGateway::Answer;
    const std::string a = "events_1767223000.jsonl";
    const std::string b = "events_1767224000.jsonl";
    const std::string c = "events_1767225000.jsonl";
    WriteFile(a, "A");
    WriteFile(b, "B");
    WriteFile(c, "C");
    gateway.Script("B", {A::Refuse, A::Refuse});  // retried after 4 s, then after 8 s
    gateway.Script("C", {A::Hold});
    auto found = [](const std::string& name) { return "Found '" + name + "' File"; };
    auto inProcess = [](const std::string& name) {
        return "The file '" + name + "' is being processed";
    };
    auto tooEarly = [](const std::string& name) {
        return "Too early to reprocess the file '" + name + "'";
    };

    Manager::Init(AnalyticsConfig{});
    EXPECT_EQ(NextPassLines(), (std::vector<std::string>{found(a), found(b), found(c)}));
    // a is delivered and gone, b waits 4 s, c is still on its way.
    LearnAdvertisingId();
    Manager::TrackEvent(EventName::app_open);
    ASSERT_TRUE(TheTracker().WaitForAppends());
    std::string d = TheTracker().LastFilePath().substr(Folder().size());

    clock.Advance(5.0);
    EXPECT_EQ(NextPassLines(), (std::vector<std::string>{found(b), inProcess(c), found(d)}));
    // b waits 8 s more (until 13 s), d is delivered.
    clock.Advance(5.0);
    EXPECT_EQ(NextPassLines(), (std::vector<std::string>{tooEarly(b), inProcess(c)}));

    gateway.TakeHeld();
    SettleHere();
    clock.Advance(5.0);
    EXPECT_EQ(NextPassLines(), (std::vector<std::string>{found(b)}));
    EXPECT_TRUE(Files().empty());
}

// Files past the uploads in flight wait for a slot, and are read while they wait. Each is still
// found, has its bad line moved and is sent in that order, once, without the line it lost.
TEST_F(SendLoopTest, FilesWaitingForASlotAreFoundMovedAndSentInTheirOrder) {
    using A = ScriptedGateway::Answer;
    const std::vector<std::string> markers{"A", "B", "C", "D", "E", "F"};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        names.push_back("events_17672" + std::to_string(20000 + i) + ".jsonl");
        WriteFile(names.back(), markers[i], markers[i] == "E" ? R"({"id":"E-cut)" : "");
    }
    for (std::size_t i = 0; i < SendLoop::MAX_UPLOADS_IN_FLIGHT; ++i)
        gateway.Script(markers[i], {A::Hold});

    Manager::Init(AnalyticsConfig{});
    SettleHere();
    ASSERT_EQ(gateway.bodies.size(), static_cast<std::size_t>(SendLoop::MAX_UPLOADS_IN_FLIGHT));
    gateway.TakeHeld();
    SettleHere();

    std::vector<std::string> lines;
    for (const auto& line : captured->Lines()) {
        for (const char* fragment : {"Found '", "Moved ", "Send and delete file '"})
            if (line.message.find(fragment) != std::string::npos) lines.push_back(line.message);
    }
    auto at = [&](const std::string& fragment) {
        auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(fragment) != std::string::npos;
        });
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) {
                                    return line.find(fragment) != std::string::npos;
                                }),
                  1)
            << fragment;
        return found - lines.begin();
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        auto found = at("Found '" + name + "' File");
        auto sent = at("Send and delete file '" + name + "' File");
        EXPECT_LT(found, sent);
        if (name == names[4]) {
            auto moved = at("Moved 1 line(s) of '" + name + "' File");
            EXPECT_LT(found, moved);
            EXPECT_LT(moved, sent);
        }
    }
    EXPECT_EQ(lines.size(), 2 * names.size() + 1);
    ASSERT_EQ(gateway.bodies.size(), names.size());
    EXPECT_EQ(std::count_if(gateway.bodies.begin(), gateway.bodies.end(),
                            [](const std::string& body) {
                                return body.find(R"("id":"E-0")") != std::string::npos &&
                                       body.find(R"("id":"E-1")") != std::string::npos &&
                                       body.find("E-cut") == std::string::npos;
                            }),
              1);
    EXPECT_TRUE(Files().empty());
}

}  // namespace
}  // namespace tether

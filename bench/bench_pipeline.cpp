// The event pipeline: from TrackEvent to a line on disk (and what a call costs the main thread),
// against bare loops writing the same bytes with one write() per file's share of a batch, and
// with one write() per line; and a pass uploading waiting files to the loopback collector (time,
// and peak memory against the number of files).

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <thread>

#include "analytics/front/AnalyticsRuntime.h"
#include "analytics/pipeline/QuorvaneAnalyticsManager.h"
#include "analytics/pipeline/SendLoop.h"
#include "analytics/pipeline/Tracker.h"
#include "analytics/pipeline/TrackerObserver.h"
#include "analytics/storage/AnalyticsContext.h"
#include "analytics/storage/AnalyticsSessionHelper.h"
#include "analytics_common/LocalServices.h"
#include "analytics_common/TempDir.h"
#include "collector/Collector.h"
#include "engine/Clocks.h"
#include "engine/LogSinks.h"
#include "engine/WriteBehindLogSink.h"
#include "engine/appservices/HostAppServices.h"
#include "engine/http/CurlHttpClient.h"
#include "engine/prefs/MemoryPreferenceStore.h"

// Heap accounting for the burst bench: every block from operator new carries a header saying
// whether it was made while counting, so that the peak counts the blocks made during the burst
// and none freed from before it.
namespace heap {
constexpr std::size_t HEADER = 16;  // keeps malloc's alignment
constexpr std::uint64_t COUNTED = 0x636f756e74656421ull;
std::atomic<bool> counting{false};
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};

void* Allocate(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + HEADER));
    if (!block) throw std::bad_alloc();
    std::uint64_t mark = 0;
    if (counting.load(std::memory_order_relaxed)) {
        mark = COUNTED;
        auto bytes = static_cast<std::int64_t>(size);
        std::int64_t now = live.fetch_add(bytes, std::memory_order_relaxed) + bytes;
        std::int64_t seen = peak.load(std::memory_order_relaxed);
        while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
        }
    }
    std::memcpy(block, &mark, sizeof mark);
    std::memcpy(block + sizeof mark, &size, sizeof size);
    return block + HEADER;
}

void Free(void* pointer) noexcept {
    if (!pointer) return;
    unsigned char* block = static_cast<unsigned char*>(pointer) - HEADER;
    std::uint64_t mark;
    std::size_t size;
    std::memcpy(&mark, block, sizeof mark);
    std::memcpy(&size, block + sizeof mark, sizeof size);
    if (mark == COUNTED) live.fetch_sub(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    std::free(block);
}

// Counting from now: the peak of the bytes made since and not freed.
void Start() {
    live = 0;
    peak = 0;
    counting = true;
}
std::int64_t StopAndPeak() {
    counting = false;
    return peak.load();
}
}  // namespace heap

namespace tether {
namespace {

constexpr int BATCH = 1000;

// CPU time of every thread of the process, so that work moved to a worker still counts.
double ProcessCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU seconds of the process's threads, summed by thread name: the bench's own thread and each
// named worker, so that a run shows which stage of the pipeline its time went to.
std::map<std::string, double> CpuSecondsByThreadName() {
    std::map<std::string, double> seconds;
    const double ticksPerSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream in(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // "tid (name) state ..."; the name may hold spaces, so it is cut at its brackets.
        auto open = stat.find('(');
        auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        long userTicks = 0;
        long systemTicks = 0;
        // utime and stime are the 12th and 13th fields after the name.
        for (int i = 1; i <= 13 && fields >> field; ++i) {
            if (i == 12) userTicks = std::stol(field);
            if (i == 13) systemTicks = std::stol(field);
        }
        seconds[stat.substr(open + 1, close - open - 1)] +=
            static_cast<double>(userTicks + systemTicks) / ticksPerSecond;
    }
    return seconds;
}

// Newlines in the event files under the folder: the lines that reached the disk.
std::int64_t LinesInEventFiles(const std::filesystem::path& folder) {
    std::int64_t lines = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (!name.starts_with("events_") || !name.ends_with(".jsonl")) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        char buffer[64 * 1024];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            lines += std::count(buffer, buffer + in.gcount(), '\n');
            if (!in) break;
        }
    }
    return lines;
}

struct Rig {
    test::TempDir data{"tether-bench"};
    ManualClock clock;
    MainLoop loop{clock};
    Log log;
    MemoryPreferenceStore prefs;
    std::optional<HostAppServices> app;
    std::optional<CurlHttpClient> http;
    std::optional<AnalyticsRuntime> runtime;

    // logToFile: every line the pipeline writes goes to a log file in the data folder, behind
    // the frame as `tether run --log` has it.
    explicit Rig(const std::string& gateway = {}, bool logToFile = false) {
        if (logToFile) {
            logPath = data.File("analytics.log");
            logSink =
                std::make_shared<WriteBehindLogSink>(std::make_shared<StreamLogSink>(logPath));
            log.AddSink(logSink);
        }
        AppServicesSettings settings;
        settings.dataFolder = data.Path().string();
        settings.deviceModel = "TestPhone 7";
        settings.operatingSystem = "Android OS 13 / API-33";
        app.emplace(settings, loop);
        AnalyticsServices services = test::LocalServices(clock, loop, log, prefs, *app);
        if (!gateway.empty()) {
            http.emplace(
                loop, HttpClientSettings{.maxConnectionsPerHost = SendLoop::MAX_UPLOADS_IN_FLIGHT});
            services.http = &*http;
            services.gatewayUrlTemplate = gateway;
        }
        runtime.emplace(services);
        QuorvaneAnalyticsManager::AddSessionParameters(
            {{AnalyticParameters::DrelbeckVersion, "5.0.3_LX"}});
    }
    ~Rig() {
        runtime.reset();
        if (logSink) log.RemoveSink(logSink);
    }
    std::string logPath;
    std::shared_ptr<WriteBehindLogSink> logSink;
    // Lines of the log file that hold any of the fragments.
    std::int64_t CountLogLines(std::initializer_list<std::string_view> fragments) const {
        if (logSink) logSink->Flush();
        std::ifstream in(logPath);
        std::int64_t count = 0;
        for (std::string line; std::getline(in, line);) {
            for (std::string_view fragment : fragments) {
                if (line.find(fragment) != std::string::npos) {
                    ++count;
                    break;
                }
            }
        }
        return count;
    }
    // The pipeline started, its first pass run and one event written: what follows measures
    // events on a running pipeline.
    void StartWithOneEvent();
};

void TrackGameFinish(int i) {
    QuorvaneAnalyticsManager::TrackEvent(
        EventName::game_finish,
        AnalyticsDictionary{{"level", std::string("Testscene3")},
                            {"game_count", std::int32_t{i}},
                            {"status", true},
                            {"score", 1234.5f}},
        std::nullopt,
        AnalyticsDictionary{{"mode", std::string("daily")}, {"hooks", std::int32_t{23}}});
}

void Rig::StartWithOneEvent() {
    QuorvaneAnalyticsManager::Init(AnalyticsConfig{});
    loop.RunDue();  // the first pass, and the advertising id
    TrackGameFinish(0);
    loop.RunDue();
}

// Whether the writer wrote the bench's BATCH events an iteration, and the rig's first, losing
// none; else the bench fails. A line that never reached the disk costs the writer almost
// nothing: a run that lost any measured something else.
bool EveryEventWritten(benchmark::State& state) {
    TrackerObserver observer(Tracker::Instance());
    const std::int64_t expected = static_cast<std::int64_t>(state.iterations()) * BATCH + 1;
    if (observer.EventsLost() == 0 && observer.EventsWritten() == expected) return true;
    state.SkipWithError("events were lost");
    return false;
}

// TrackEvent until every line is on disk.
void BM_TrackEventToDisk(benchmark::State& state) {
    Rig rig;
    rig.StartWithOneEvent();
    double mainThreadSeconds = 0;
    double cpuBefore = ProcessCpuSeconds();
    auto stagesBefore = CpuSecondsByThreadName();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < BATCH; ++i) TrackGameFinish(i);
        mainThreadSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        TrackerObserver(Tracker::Instance()).WaitForAppends();
    }
    double cpuSeconds = ProcessCpuSeconds() - cpuBefore;
    auto stagesAfter = CpuSecondsByThreadName();
    // A run whose files hold fewer lines than it wrote measured something else too.
    if (EveryEventWritten(state) && LinesInEventFiles(rig.data.Path()) !=
                                        static_cast<std::int64_t>(state.iterations()) * BATCH + 1)
        state.SkipWithError("the event files do not hold every line written");
    state.SetItemsProcessed(state.iterations() * BATCH);
    // Where the CPU per event went, by stage (whole-tick resolution, so long runs only).
    const double events = static_cast<double>(state.iterations() * BATCH);
    for (const char* stage : {"events-render", "events-files"}) {
        double spent = stagesAfter[stage] - stagesBefore[stage];
        state.counters[std::string("cpu_ns_") + (stage + 7)] =
            benchmark::Counter(spent * 1e9 / events);
    }
    state.counters["main_ns_per_call"] = benchmark::Counter(
        mainThreadSeconds * 1e9 / static_cast<double>(state.iterations() * BATCH));
    state.counters["cpu_ns_per_event"] =
        benchmark::Counter(cpuSeconds * 1e9 / static_cast<double>(state.iterations() * BATCH));
}
BENCHMARK(BM_TrackEventToDisk)->UseRealTime()->Unit(benchmark::kMillisecond);

// What one TrackEvent costs the game's main thread while the workers write the ones before it:
// each call timed on its own, for the median and the 99th percentile.
void BM_TrackEventMainThread(benchmark::State& state) {
    Rig rig;
    rig.StartWithOneEvent();
    std::vector<double> callNs;
    for (auto _ : state) {
        for (int i = 0; i < BATCH; ++i) {
            auto start = std::chrono::steady_clock::now();
            TrackGameFinish(i);
            callNs.push_back(
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        state.PauseTiming();
        TrackerObserver(Tracker::Instance()).WaitForAppends();
        state.ResumeTiming();
    }
    if (!EveryEventWritten(state)) return;
    state.SetItemsProcessed(state.iterations() * BATCH);
    std::sort(callNs.begin(), callNs.end());
    auto at = [&](double share) {
        return callNs[static_cast<std::size_t>(share * static_cast<double>(callNs.size() - 1))];
    };
    state.counters["p50_ns"] = benchmark::Counter(at(0.5));
    state.counters["p99_ns"] = benchmark::Counter(at(0.99));
}
BENCHMARK(BM_TrackEventMainThread)->UseRealTime()->Unit(benchmark::kMillisecond);

// One line as the pipeline writes it.
std::string SampleLine() {
    std::string line;
    Rig rig;
    rig.StartWithOneEvent();
    TrackerObserver(Tracker::Instance()).WaitForAppends();
    std::ifstream in(TrackerObserver(Tracker::Instance()).LastFilePath());
    std::getline(in, line);
    return line + '\n';
}

// Baseline: the same lines, one write() each on an open descriptor.
void BM_BareWritePerLine(benchmark::State& state) {
    std::string line = SampleLine();
    test::TempDir dir{"tether-bench-bare"};
    int fd =
        ::open(dir.File("bare.jsonl").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    std::int64_t written = 0;
    for (auto _ : state) {
        for (int i = 0; i < BATCH; ++i)
            written += ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }
    ::close(fd);
    if (written != static_cast<std::int64_t>(state.iterations()) * BATCH)
        state.SkipWithError("a write came short");
    state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_BareWritePerLine)->UseRealTime()->Unit(benchmark::kMillisecond);

// Baseline with the file work the pipeline cannot skip: the same lines, one write() each, and a
// new file after every 51 lines (the default limit of 50 plus one), as the writer rotates. No
// sync: the pipeline syncs off the writing thread, so this baseline is the stricter one.
void BM_BareWritePerLineRotating(benchmark::State& state) {
    constexpr int LINES_PER_FILE = 51;
    std::string line = SampleLine();
    test::TempDir dir{"tether-bench-bare-rotating"};
    std::int64_t fileNumber = 1'700'000'000;
    int inFile = 0;
    int fd = -1;
    std::int64_t written = 0;
    for (auto _ : state) {
        for (int i = 0; i < BATCH; ++i) {
            if (fd < 0 || inFile == LINES_PER_FILE) {
                if (fd >= 0) ::close(fd);
                std::string path = dir.File("events_" + std::to_string(fileNumber++) + ".jsonl");
                fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
                inFile = 0;
            }
            written += ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
            ++inFile;
        }
    }
    if (fd >= 0) ::close(fd);
    if (written != static_cast<std::int64_t>(state.iterations()) * BATCH)
        state.SkipWithError("a write came short");
    state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_BareWritePerLineRotating)->UseRealTime()->Unit(benchmark::kMillisecond);

// The baseline of the goal: the same lines and the same rotation as the writer, with one write()
// per file's share of a batch of 1000 (the writer writes each file's share of what it rendered at
// once, and keeps the current file open between batches). No sync, as in the writer, which syncs
// finished files at the next pass, off the writing thread.
void BM_BareBatchedRotating(benchmark::State& state) {
    constexpr int LINES_PER_FILE = 51;
    std::string line = SampleLine();
    std::string batch;
    for (int i = 0; i < BATCH; ++i) batch += line;
    test::TempDir dir{"tether-bench-bare-batched"};
    std::int64_t fileNumber = 1'700'000'000;
    int inFile = 0;
    int fd = -1;
    std::int64_t written = 0;
    double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        for (int at = 0; at < BATCH;) {
            if (fd < 0 || inFile == LINES_PER_FILE) {
                if (fd >= 0) ::close(fd);
                std::string path = dir.File("events_" + std::to_string(fileNumber++) + ".jsonl");
                fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
                inFile = 0;
            }
            int lines = std::min(LINES_PER_FILE - inFile, BATCH - at);
            std::size_t bytes = static_cast<std::size_t>(lines) * line.size();
            ssize_t done =
                ::write(fd, batch.data() + static_cast<std::size_t>(at) * line.size(), bytes);
            if (done == static_cast<ssize_t>(bytes)) written += lines;
            inFile += lines;
            at += lines;
        }
    }
    if (fd >= 0) ::close(fd);
    double cpuSeconds = ProcessCpuSeconds() - cpuBefore;
    if (written != static_cast<std::int64_t>(state.iterations()) * BATCH)
        state.SkipWithError("a write came short");
    state.SetItemsProcessed(state.iterations() * BATCH);
    state.counters["cpu_ns_per_event"] =
        benchmark::Counter(cpuSeconds * 1e9 / static_cast<double>(state.iterations() * BATCH));
}
BENCHMARK(BM_BareBatchedRotating)->UseRealTime()->Unit(benchmark::kMillisecond);

long ResidentKb(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    }
    return -1;
}

// Files whose events the collector stored after those of a file created later; the events of
// file f have the ids "f-0" to "f-4".
int FilesStoredAfterANewerOne(const std::vector<StoredEvent>& events) {
    int newest = -1;
    int late = 0;
    for (const StoredEvent& event : events) {
        if (!event.id.ends_with("-0")) continue;
        int file = std::stoi(event.id);
        if (file < newest) ++late;
        newest = std::max(newest, file);
    }
    return late;
}

// N waiting files of eventsPerFile copies of a whole line, each copy with its own id ("f-e": file
// f, event e), so that the collector stores every one.
void WriteWaitingFiles(const std::string& folder, int files, int eventsPerFile,
                       const std::string& sampleLine) {
    std::filesystem::create_directories(folder);
    const std::string idKey = R"("id":")";
    std::size_t idStart = sampleLine.find(idKey) + idKey.size();
    std::size_t idEnd = sampleLine.find('"', idStart);
    for (int f = 0; f < files; ++f) {
        std::ofstream out(folder + "events_" + std::to_string(1'700'000'000 + f) + ".jsonl");
        for (int e = 0; e < eventsPerFile; ++e) {
            out << sampleLine.substr(0, idStart) << f << '-' << e << sampleLine.substr(idEnd);
        }
    }
}

// The line of the pass benches' files (the id left empty for WriteWaitingFiles).
const std::string PASS_LINE =
    R"({"id":"","name":"game_finish","type":"app","data":{"level":"Testscene3","score":1234.5}})"
    "\n";

CollectorSettings StoreIn(const test::TempDir& dir) {
    CollectorSettings settings;
    settings.databasePath = dir.File("events.sqlite3");
    return settings;
}

// The loopback collector a pass bench and its baseline upload to, with a database of its own.
struct UploadCollector {
    test::TempDir dir{"tether-bench-collector"};
    Collector collector{StoreIn(dir)};
    std::string error;
    // Else the bench fails: with nobody to take them, the files would wait for ever.
    bool started = collector.Start(error);
};

// One upload of N waiting files (5 events each) to a loopback collector of its own: the seconds
// it took, and what the collector saw. error is set when it could not run or the collector did
// not store every event; the bench then fails.
struct UploadRun {
    double seconds = 0;
    std::string error;
    long peakGrowthKb = 0;
    // How many uploads each of the collector's syncs served, and how many files it stored after a
    // file created later.
    double filesPerCommit = 0;
    int filesOutOfOrder = 0;
};

using Seconds = std::chrono::duration<double>;

// The run's collector, or none (with the run's error set) when it did not start.
std::unique_ptr<UploadCollector> StartUploadCollector(UploadRun& run) {
    auto target = std::make_unique<UploadCollector>();
    if (target->started) return target;
    run.error = "the collector did not start: " + target->error;
    return nullptr;
}

// One pass over the files, until all are gone; from Init to the last delete is timed.
UploadRun PassUpload(int files) {
    UploadRun run;
    auto target = StartUploadCollector(run);
    if (!target) return run;
    Collector& collector = target->collector;
    auto rig = std::make_unique<Rig>(collector.BaseUrl());
    WriteWaitingFiles(rig->data.Path().string() + "/QuorvaneAnalyticsSDK/", files, 5, PASS_LINE);
    // Reset the peak so that it measures this pass only.
    std::ofstream("/proc/self/clear_refs") << "5";
    long before = ResidentKb("VmRSS:");
    auto start = std::chrono::steady_clock::now();

    QuorvaneAnalyticsManager::Init(AnalyticsConfig{});
    TrackerObserver tracker(Tracker::Instance());
    // Each completion runs as soon as it is posted, and between them the thread sleeps until the
    // next is posted, as the drain of `tether run` waits on uploads in flight. Waiting on the
    // client instead (for it to go idle, or for a while) would hold back the uploads that finished
    // first behind those still in flight. Spinning with a yield would give the core to whatever
    // else is runnable there at every turn, so that on a shared machine each completion waited
    // behind other work.
    while (tracker.FilesLeft() > 0) {
        if (rig->loop.RunDue() == 0) rig->loop.WaitForPost(0.1);
    }

    run.seconds = Seconds(std::chrono::steady_clock::now() - start).count();
    CollectorStats stored = collector.Stats();
    if (stored.eventsAccepted != files * 5) {
        run.error = "the collector did not store every event of the files";
        return run;
    }
    run.filesPerCommit = static_cast<double>(stored.batchesAccepted) /
                         static_cast<double>(std::max<std::int64_t>(stored.commits, 1));
    run.peakGrowthKb = ResidentKb("VmHWM:") - before;
    run.filesOutOfOrder = FilesStoredAfterANewerOne(collector.Events());
    // Torn down untimed, as the baseline's collector and folder are.
    rig.reset();
    target.reset();
    return run;
}

std::size_t DiscardBody(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// Baseline of the pass: the same files to the same collector by the shortest road there is.
// The folder is listed, then 4 threads (the pass's uploads in flight), each with a keep-alive
// connection of its own, take the next file (oldest first), read it, post its lines as one
// array and delete the file once the collector took it. From the listing to the last thread's
// end is timed.
UploadRun BareUpload(int files) {
    UploadRun run;
    auto target = StartUploadCollector(run);
    if (!target) return run;
    Collector& collector = target->collector;
    auto data = std::make_unique<test::TempDir>("tether-bench-bare-upload");
    std::string folder = data->Path().string() + "/QuorvaneAnalyticsSDK/";
    WriteWaitingFiles(folder, files, 5, PASS_LINE);
    std::string url = AnalyticsApi::GatewayUrl(collector.BaseUrl());
    auto start = std::chrono::steady_clock::now();

    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < SendLoop::MAX_UPLOADS_IN_FLIGHT; ++t) {
        threads.emplace_back([&] {
            CURL* easy = curl_easy_init();
            curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
            headers = curl_slist_append(headers, "Expect:");
            curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, DiscardBody);
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
            std::string body;
            for (int i; (i = next++) < static_cast<int>(paths.size());) {
                std::ifstream in(paths[static_cast<std::size_t>(i)], std::ios::binary);
                body.assign("[");
                for (std::string line; std::getline(in, line);) {
                    if (line.empty()) continue;
                    if (body.size() > 1) body += ',';
                    body += line;
                }
                body += ']';
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(body.size()));
                long status = 0;
                bool sent = curl_easy_perform(easy) == CURLE_OK &&
                            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
                            status < 300;
                if (sent) {
                    std::filesystem::remove(paths[static_cast<std::size_t>(i)]);
                } else {
                    ++failed;
                }
            }
            curl_slist_free_all(headers);
            curl_easy_cleanup(easy);
        });
    }
    for (std::thread& thread : threads) thread.join();

    run.seconds = Seconds(std::chrono::steady_clock::now() - start).count();
    if (failed > 0 || collector.Stats().eventsAccepted != files * 5) {
        run.error = "the collector did not store every event of the files";
        return run;
    }
    // Torn down untimed, as the pass's rig and collector are.
    data.reset();
    target.reset();
    return run;
}

// One pass over N waiting files (5 events each) to the loopback collector, until all are gone.
void BM_PassUploadsWaitingFiles(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    UploadRun last;
    long peakGrowthKb = 0;
    for (auto _ : state) {
        last = PassUpload(files);
        if (!last.error.empty()) {
            state.SkipWithError(last.error.c_str());
            return;
        }
        state.SetIterationTime(last.seconds);
        peakGrowthKb = std::max(peakGrowthKb, last.peakGrowthKb);
    }
    state.SetItemsProcessed(state.iterations() * files);
    state.counters["files_per_second"] = benchmark::Counter(
        static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_growth_kb"] = benchmark::Counter(static_cast<double>(peakGrowthKb));
    // Of the last pass.
    state.counters["files_per_commit"] = benchmark::Counter(last.filesPerCommit);
    state.counters["files_out_of_order"] =
        benchmark::Counter(static_cast<double>(last.filesOutOfOrder));
}
BENCHMARK(BM_PassUploadsWaitingFiles)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The baseline of the pass (see BareUpload).
void BM_BareUploadWaitingFiles(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    for (auto _ : state) {
        UploadRun run = BareUpload(files);
        if (!run.error.empty()) {
            state.SkipWithError(run.error.c_str());
            return;
        }
        state.SetIterationTime(run.seconds);
    }
    state.SetItemsProcessed(state.iterations() * files);
    state.counters["files_per_second"] = benchmark::Counter(
        static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BareUploadWaitingFiles)
    ->Arg(1000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The pass and its baseline in turns, the one first and then the other, each with its own
// collector: the collector's synced commits go at the pace of a disk that other work shares, and
// that pace drifts over seconds, so two benches run one after the other can each meet a
// different disk. Taken in turns, both meet the same. The ratio is of the medians' throughputs
// (the bare uploader's time over the pass's).
void BM_PassAgainstBareUpload(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    std::vector<double> passSeconds;
    std::vector<double> bareSeconds;
    for (auto _ : state) {
        // The order changes every turn, so that neither always meets the disk the other left.
        bool passFirst = passSeconds.size() % 2 == 0;
        double turn = 0;
        for (bool pass : {passFirst, !passFirst}) {
            UploadRun run = pass ? PassUpload(files) : BareUpload(files);
            if (!run.error.empty()) {
                state.SkipWithError(run.error.c_str());
                return;
            }
            (pass ? passSeconds : bareSeconds).push_back(run.seconds);
            turn += run.seconds;
        }
        state.SetIterationTime(turn);
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        std::size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    };
    double pass = median(passSeconds);
    double bare = median(bareSeconds);
    state.SetItemsProcessed(state.iterations() * files * 2);
    state.counters["pass_ms"] = benchmark::Counter(pass * 1e3);
    state.counters["bare_ms"] = benchmark::Counter(bare * 1e3);
    state.counters["pass_throughput_ratio"] = benchmark::Counter(bare / pass);
}
BENCHMARK(BM_PassAgainstBareUpload)
    ->Arg(1000)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A burst of 100,000 events: how far the resident memory climbs above idle before every line is
// on disk.
void BM_BurstMemory(benchmark::State& state) {
    constexpr int BURST = 100'000;
    long growthKb = 0;
    std::int64_t heapPeakKb = 0;  // operator new's bytes made in the burst, at their peak
    std::int64_t written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>();
        rig->StartWithOneEvent();
        TrackerObserver(Tracker::Instance()).WaitForAppends();
        std::ofstream("/proc/self/clear_refs") << "5";
        long before = ResidentKb("VmRSS:");
        heap::Start();
        state.ResumeTiming();
        for (int i = 0; i < BURST; ++i) TrackGameFinish(i);
        TrackerObserver observer(Tracker::Instance());
        observer.WaitForAppends(600.0);
        state.PauseTiming();
        heapPeakKb = std::max(heapPeakKb, heap::StopAndPeak() / 1024);
        growthKb = std::max(growthKb, ResidentKb("VmHWM:") - before);
        written = observer.EventsWritten();
        rig.reset();
        state.ResumeTiming();
    }
    // A burst that made no block, or lost events, measured something else.
    if (heapPeakKb <= 0 || written != BURST + 1) {
        state.SkipWithError("the burst made no heap block or did not write every event");
        return;
    }
    state.counters["peak_growth_kb"] = benchmark::Counter(static_cast<double>(growthKb));
    state.counters["heap_peak_kb"] = benchmark::Counter(static_cast<double>(heapPeakKb));
}
BENCHMARK(BM_BurstMemory)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

double ThreadCpuMicros() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Main-thread time of the send loop with 1,000 files waiting (5 events each), the gateway up (the
// loopback collector) or down (the collector answering 503 to every request): 60 simulated
// seconds, 12 passes. The frames are paced at 200 us of real time each (1/60 s of the manual
// clock), so that the workers read, upload and delete between frames as they would beside a
// game, and every line of the pass goes to a log file, as `tether run --log` keeps it.
void BM_SendLoopMainThread(benchmark::State& state) {
    constexpr int FILES = 1000;
    constexpr int FRAMES = 60 * 60;
    constexpr auto FRAME_PACE = std::chrono::microseconds(200);
    const bool gatewayUp = state.range(0) == 1;
    std::string sampleLine = SampleLine();
    std::vector<double> passFrameUs;
    std::vector<double> passFrameCpuUs;  // the main thread's CPU time in them
    double otherFramesUs = 0;
    double worstOtherUs = 0;
    std::int64_t passes = 0;
    std::int64_t requests = 0;
    std::int64_t filesUploaded = 0;
    std::int64_t fileLines = 0;
    for (auto _ : state) {
        CollectorSettings settings;
        settings.failRate = gatewayUp ? 0.0 : 1.0;
        Collector collector(settings);
        std::string error;
        if (!collector.Start(error)) {
            state.SkipWithError(("the collector did not start: " + error).c_str());
            return;
        }
        auto rig = std::make_unique<Rig>(collector.BaseUrl(), /*logToFile=*/true);
        WriteWaitingFiles(rig->data.Path().string() + "/QuorvaneAnalyticsSDK/", FILES, 5,
                          sampleLine);
        QuorvaneAnalyticsManager::Init(AnalyticsConfig{});
        TrackerObserver observer(Tracker::Instance());
        for (int frame = 0; frame < FRAMES; ++frame) {
            std::int64_t passesBefore = observer.Passes();
            auto start = std::chrono::steady_clock::now();
            double cpuStart = ThreadCpuMicros();
            rig->loop.RunDue();
            double cpuUs = ThreadCpuMicros() - cpuStart;
            double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count();
            if (observer.Passes() != passesBefore) {
                passFrameUs.push_back(us);
                passFrameCpuUs.push_back(cpuUs);
            } else {
                otherFramesUs += us;
                worstOtherUs = std::max(worstOtherUs, us);
            }
            std::this_thread::sleep_until(start + FRAME_PACE);
            rig->clock.Advance(1.0 / 60.0);
        }
        passes += observer.Passes();
        filesUploaded += observer.FilesUploaded();
        requests += collector.Stats().requests;
        observer.WaitForAppends();
        fileLines += rig->CountLogLines(
            {"' is being processed", "Too early to reprocess the file '", "Found '"});
        rig.reset();
    }
    if (passes == 0 || requests == 0 || (gatewayUp && filesUploaded == 0)) {
        state.SkipWithError("no pass or no upload ran: the frames measured an idle loop");
        return;
    }
    std::sort(passFrameUs.begin(), passFrameUs.end());
    std::sort(passFrameCpuUs.begin(), passFrameCpuUs.end());
    double passTotal = 0;
    for (double us : passFrameUs) passTotal += us;
    double passCpuTotal = 0;
    for (double us : passFrameCpuUs) passCpuTotal += us;
    auto n = static_cast<double>(passes);
    state.counters["passes"] = benchmark::Counter(n);
    state.counters["requests"] = benchmark::Counter(static_cast<double>(requests));
    state.counters["files_uploaded"] = benchmark::Counter(static_cast<double>(filesUploaded));
    state.counters["file_lines_per_pass"] = benchmark::Counter(static_cast<double>(fileLines) / n);
    // The frame that runs a pass, and what the other frames (reads, answers, deletes coming
    // back) cost in all, shared out over the passes.
    state.counters["pass_frame_us"] = benchmark::Counter(passTotal / n);
    state.counters["pass_frame_median_us"] =
        benchmark::Counter(passFrameUs[passFrameUs.size() / 2]);
    state.counters["pass_frame_max_us"] = benchmark::Counter(passFrameUs.back());
    // Without the time the machine took the thread away (the host is shared).
    state.counters["pass_frame_cpu_us"] = benchmark::Counter(passCpuTotal / n);
    state.counters["pass_frame_cpu_max_us"] = benchmark::Counter(passFrameCpuUs.back());
    state.counters["other_frames_us_per_pass"] = benchmark::Counter(otherFramesUs / n);
    state.counters["worst_other_frame_us"] = benchmark::Counter(worstOtherUs);
}
BENCHMARK(BM_SendLoopMainThread)
    ->ArgName("gateway_up")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One pass of the send loop on the main thread with 1,000 files waiting out their back-off
// (the gateway is off, so each has failed once): the steady cost of a backlog to every pass.
void BM_PassOverWaitingBacklog(benchmark::State& state) {
    Rig rig;
    std::string folder = rig.data.Path().string() + "/QuorvaneAnalyticsSDK/";
    std::filesystem::create_directories(folder);
    for (int f = 0; f < 1000; ++f) {
        std::ofstream out(folder + "events_" + std::to_string(1'700'000'000 + f) + ".jsonl");
        out << R"({"id":")" << f << R"(","name":"game_finish"})"
            << "\n";
    }
    QuorvaneAnalyticsManager::Init(AnalyticsConfig{});
    TrackerObserver observer(Tracker::Instance());
    // Every file read, sent and failed once.
    for (int quiet = 0; quiet < 3;) {
        observer.WaitForAppends();
        quiet = rig.loop.RunDue() == 0 ? quiet + 1 : 0;
    }
    std::int64_t passesBefore = observer.Passes();
    for (auto _ : state) Tracker::Instance().RetrieveAndSendEvents();
    // Without the backlog, or without a pass a call, it timed a pass over nothing.
    if (observer.FilesLeft() != 1000 ||
        observer.Passes() - passesBefore != static_cast<std::int64_t>(state.iterations()))
        state.SkipWithError("the passes did not run over the 1,000 waiting files");
    state.SetItemsProcessed(state.iterations());
    state.counters["waiting_files"] = benchmark::Counter(static_cast<double>(observer.FilesLeft()));
}
BENCHMARK(BM_PassOverWaitingBacklog)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Prints the runs as usual, then each ratio of this run against its baseline, so that nobody has
// to divide two lines of a long table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto rate = run.counters.find("items_per_second");
            bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            std::string name = run.run_name.function_name +
                               (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            if (rate != run.counters.end() && !run.error_occurred && (single || median))
                _rates[name] = rate->second.value;
            auto paired = run.counters.find("pass_throughput_ratio");
            if (paired != run.counters.end() && !run.error_occurred && (single || median))
                _paired[name] = paired->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        struct Ratio {
            const char* measured;
            const char* baseline;
            const char* goal;
        };
        const Ratio ratios[] = {
            {"BM_TrackEventToDisk", "BM_BareBatchedRotating",
             "goal >= 0.8: same bytes, same rotation, one write per file's share"},
            {"BM_TrackEventToDisk", "BM_BareWritePerLineRotating",
             "same bytes, same rotation, one write per line"},
            {"BM_TrackEventToDisk", "BM_BareWritePerLine", "one write per line, one file"},
            {"BM_PassUploadsWaitingFiles/1000", "BM_BareUploadWaitingFiles/1000",
             "goal >= 0.91: the pass in at most 1.1x the bare uploader's time"},
        };
        bool header = false;
        for (const Ratio& ratio : ratios) {
            auto measured = _rates.find(ratio.measured);
            auto baseline = _rates.find(ratio.baseline);
            if (measured == _rates.end() || baseline == _rates.end() || baseline->second <= 0)
                continue;
            if (!header) GetOutputStream() << "\nthroughput against the baselines of this run:\n";
            header = true;
            GetOutputStream() << "  " << ratio.measured << " / " << ratio.baseline << ": "
                              << std::fixed << std::setprecision(2)
                              << measured->second / baseline->second << " (" << ratio.goal << ")\n";
        }
        for (const auto& [name, ratio] : _paired) {
            if (!header) GetOutputStream() << "\nthroughput against the baselines of this run:\n";
            header = true;
            GetOutputStream() << "  " << name
                              << ", the pass and the bare uploader in turns: " << std::fixed
                              << std::setprecision(2) << ratio
                              << " (goal >= 0.91: the pass in at most 1.1x the bare uploader's "
                                 "time)\n";
        }
    }

  private:
    std::map<std::string, double> _rates;
    std::map<std::string, double> _paired;  // the ratios benches in turns give themselves
};

}  // namespace
}  // namespace tether

void* operator new(std::size_t size) {
    return heap::Allocate(size);
}
void* operator new[](std::size_t size) {
    return heap::Allocate(size);
}
void operator delete(void* pointer) noexcept {
    heap::Free(pointer);
}
void operator delete[](void* pointer) noexcept {
    heap::Free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    heap::Free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    heap::Free(pointer);
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Colours only on a terminal, as the library's own reporter does.
    tether::RatioReporter reporter(isatty(STDOUT_FILENO)
                                       ? benchmark::ConsoleReporter::OO_ColorTabular
                                       : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

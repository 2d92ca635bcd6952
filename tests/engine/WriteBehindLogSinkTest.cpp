/*
 * Sends lines through WriteBehindLogSink into a CapturingLogSink and compares what arrived with
 * what was sent. One test writes from a single thread and checks order at each warning, after
 * Flush and once the sink has ended; the other logs from four threads and checks order within each
 * thread.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/WriteBehindLogSink.h"

namespace tether {
namespace {

// The text tells thread and position, and its length varies: i = 13 adds 6 * 40 = 240 dots, i = 14
// adds none.
std::string LineText(int thread, int i) {
    return "thread " + std::to_string(thread) + " line " + std::to_string(i) +
           std::string(static_cast<std::size_t>(i % 7) * 40, '.');
}

// What the wrapped sink received, as "level:message".
std::vector<std::string> Received(const CapturingLogSink& sink) {
    std::vector<std::string> out;
    for (const auto& line : sink.Lines())
        out.push_back(std::string(LogLevelName(line.level)) + ":" + line.message);
    return out;
}

TEST(WriteBehindLogSinkTest, EveryLineReachesTheSinkInTheOrderItCameAndWarningsShowAtOnce) {
    auto inner = std::make_shared<CapturingLogSink>();
    std::vector<std::string> sent;
    {
        WriteBehindLogSink sink(inner);
        // Enough bytes to fill the waiting room several times over.
        for (int i = 0; i < 20'000; ++i) {
            LogLevel level = i % 5000 == 4999 ? LogLevel::Warning
                             : i % 2 == 0     ? LogLevel::Info
                                              : LogLevel::Debug;
            std::string text = LineText(0, i);
            sink.Write(level, text);
            sent.push_back(std::string(LogLevelName(level)) + ":" + text);
            if (level == LogLevel::Warning) {
                // Out before the caller goes on, after every line before it.
                EXPECT_EQ(Received(*inner), sent) << "at line " << i;
            }
        }
        sink.Flush();
        EXPECT_EQ(Received(*inner), sent);
        sink.Write(LogLevel::Info, "the last");
        sent.push_back("info:the last");
    }
    // Ending the sink writes out what waited.
    EXPECT_EQ(Received(*inner), sent);
}

TEST(WriteBehindLogSinkTest, LinesOfSeveralThreadsKeepTheirOrderWithinEachThread) {
    auto inner = std::make_shared<CapturingLogSink>();
    constexpr int THREADS = 4;
    constexpr int LINES = 5000;
    {
        // The log holds the only lasting reference to the sink, so leaving this block ends both,
        // and inner is read afterwards. The joins come first because the threads use log by
        // reference.
        Log log;
        log.AddSink(std::make_shared<WriteBehindLogSink>(inner));
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&log, t] {
                for (int i = 0; i < LINES; ++i) log.Info(LineText(t, i));
            });
        }
        for (auto& thread : threads) thread.join();
    }
    std::vector<int> next(THREADS, 0);
    for (const std::string& message : inner->Messages(LogLevel::Info)) {
        // "thread " has seven characters, so index 7 is the thread digit; this holds for up to ten
        // threads.
        int t = message[7] - '0';
        ASSERT_EQ(message, LineText(t, next[t])) << "thread " << t;
        ++next[t];
    }
    // Catches lines missing from the end of a thread, which the loop cannot notice.
    EXPECT_EQ(next, std::vector<int>(THREADS, LINES));
}

}  // namespace
}  // namespace tether

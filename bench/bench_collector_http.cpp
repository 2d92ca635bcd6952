// How long a normal client waits for the collector beside a crowd that holds connections: slow
// clients that send a request's header one byte a second, or idle connections that send nothing.
// The collector runs as `tether collect` in a process of its own (the crowd and the server each
// hold one descriptor per connection); the baseline is the same probes with no crowd.
// TETHER_BENCH_TETHER names another tether program to measure (an older build, say).
//
// Each probe is a new connection asking GET /stats; they go one after another, 50 ms apart.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int PROBES = 100;
constexpr auto PROBE_GAP = std::chrono::milliseconds(50);
constexpr auto PROBE_TIMEOUT = std::chrono::seconds(30);
constexpr auto PROBE_PHASE_LIMIT = std::chrono::seconds(40);  // an old server may stall probes
constexpr auto SETTLE = std::chrono::seconds(2);  // for the crowd to be mid-request everywhere

void RaiseOpenFileLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

// `tether collect` on a free port, stopped with SIGTERM at the end.
class CollectorProcess {
  public:
    CollectorProcess() {
        const char* program = std::getenv("TETHER_BENCH_TETHER");
        std::string path = program ? program : TETHER_PROGRAM;
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args{path, "collect", "--port", "0"};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&_pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            _pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        // "collector listening on 127.0.0.1:PORT (events in memory)"
        std::string text;
        char buffer[256];
        while (_pid > 0 && text.find(" (events") == std::string::npos) {
            pollfd entry{out[0], POLLIN, 0};
            if (poll(&entry, 1, 10'000) <= 0) break;
            ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        close(out[0]);
        auto colon = text.rfind(':', text.find(" (events"));
        if (colon != std::string::npos) _port = std::atoi(text.c_str() + colon + 1);
    }
    ~CollectorProcess() {
        if (_pid <= 0) return;
        kill(_pid, SIGTERM);
        int status = 0;
        waitpid(_pid, &status, 0);
    }
    int Port() const { return _port; }

  private:
    pid_t _pid = -1;
    int _port = 0;
};

int Connect(int port, bool blocking) {
    int fd = socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

// Connections held open on a thread of their own. A slow one sends its request's header a byte a
// second and connects again when the server cuts it off; an idle one sends nothing (and is
// connected again if the server closes it).
class Crowd {
  public:
    Crowd(int port, int size, bool slow) : _port(port), _slow(slow) {
        for (int i = 0; i < size; ++i) {
            _members.push_back({Connect(port, false), 0});
            if (_members.back().fd < 0) ++_failedConnects;
        }
        _thread = std::thread([this] { Run(); });
    }
    ~Crowd() {
        _stop = true;
        _thread.join();
        for (const Member& member : _members) close(member.fd);
    }
    int FailedConnects() const { return _failedConnects; }
    long Reconnects() const { return _reconnects; }

  private:
    struct Member {
        int fd;
        std::size_t sent;
    };
    void Run() {
        const std::string header =
            "POST /push-analytics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
            "application/json\r\nX-Padding: " +
            std::string(200, 'x') + "\r\n\r\n";
        while (!_stop) {
            Clock::time_point next = Clock::now() + std::chrono::seconds(1);
            char scratch[512];
            for (Member& member : _members) {
                if (member.fd < 0) continue;
                // An answer or a close: the server is done with this one.
                ssize_t n = recv(member.fd, scratch, sizeof scratch, MSG_DONTWAIT);
                bool ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK &&
                                        errno != ENOTCONN);
                if (n > 0 || ended) {
                    close(member.fd);
                    member = {Connect(_port, false), 0};
                    ++_reconnects;
                    continue;
                }
                if (_slow && member.sent < header.size() &&
                    send(member.fd, header.data() + member.sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT) ==
                        1) {
                    ++member.sent;
                }
            }
            while (!_stop && Clock::now() < next)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    int _port;
    bool _slow;
    std::vector<Member> _members;
    int _failedConnects = 0;
    std::atomic<long> _reconnects{0};
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

// One probe: a new connection, GET /stats, the whole answer. Its time in ms, or -1.
double Probe(int port) {
    Clock::time_point start = Clock::now();
    int fd = Connect(port, true);
    if (fd < 0) return -1;
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string request = "GET /stats HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[1024];
    Clock::time_point giveUp = start + PROBE_TIMEOUT;
    while (Clock::now() < giveUp) {
        pollfd entry{fd, POLLIN, 0};
        int wait = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now()).count());
        if (poll(&entry, 1, std::max(wait, 1)) <= 0) break;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    if (answer.rfind("HTTP/1.1 200 ", 0) != 0) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The probes' median with no crowd, for each crowd's ratio to it in the same run.
double aloneP50Ms = 0;

void BM_ProbesBesideACrowd(benchmark::State& state, bool slow) {
    RaiseOpenFileLimit();
    int crowdSize = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CollectorProcess collector;
        if (collector.Port() <= 0) return state.SkipWithError("tether collect did not start");
        Crowd crowd(collector.Port(), crowdSize, slow);
        if (crowd.FailedConnects() > 0)
            return state.SkipWithError("the crowd could not open its connections");
        std::this_thread::sleep_for(SETTLE);
        std::vector<double> times;
        int failed = 0;
        Clock::time_point phaseEnd = Clock::now() + PROBE_PHASE_LIMIT;
        for (int i = 0; i < PROBES && Clock::now() < phaseEnd; ++i) {
            double ms = Probe(collector.Port());
            if (ms < 0) {
                ++failed;
            } else {
                times.push_back(ms);
            }
            std::this_thread::sleep_for(PROBE_GAP);
        }
        if (times.empty()) return state.SkipWithError("no probe was answered");
        std::sort(times.begin(), times.end());
        auto at = [&](double share) {
            return times[std::min(times.size() - 1,
                                  static_cast<std::size_t>(share * times.size()))];
        };
        state.SetIterationTime(0.001 * at(0.5));
        state.counters["probes"] = static_cast<double>(times.size());
        state.counters["probes_failed"] = failed;
        state.counters["p50_ms"] = at(0.5);
        state.counters["p99_ms"] = at(0.99);
        state.counters["max_ms"] = times.back();
        state.counters["crowd"] = crowdSize;
        state.counters["crowd_reconnects"] = static_cast<double>(crowd.Reconnects());
        if (crowdSize == 0) aloneP50Ms = at(0.5);
        state.counters["p50_vs_alone"] = aloneP50Ms > 0 ? at(0.5) / aloneP50Ms : 0;
    }
}

void BM_ProbesAlone(benchmark::State& state) {
    BM_ProbesBesideACrowd(state, false);
}
void BM_ProbesBesideSlowClients(benchmark::State& state) {
    BM_ProbesBesideACrowd(state, true);
}
void BM_ProbesBesideIdleConnections(benchmark::State& state) {
    BM_ProbesBesideACrowd(state, false);
}

BENCHMARK(BM_ProbesAlone)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProbesBesideSlowClients)
    ->ArgName("clients")
    ->Arg(2000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProbesBesideIdleConnections)
    ->ArgName("connections")
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

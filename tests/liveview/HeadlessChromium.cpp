/*
 * Starts a Chromium process with two pipes and drives one page in it with DevTools messages. Start
 * creates the profile folder, spawns the browser, then opens and attaches to a page; from then on
 * Call adds that page's session to each message. Call and Evaluate both end in Send, which writes
 * one message and reads the stream until the answer with the same id arrives, keeping leftover
 * bytes in _buffer for the next call. Close undoes whatever part of Start was reached, so a failed
 * Start needs no cleanup of its own.
 */
#include "liveview/HeadlessChromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace tether::test {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

bool IsExecutable(const fs::path& path) {
    return access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string HeadlessChromium::Find() {
    // A chosen path that cannot be executed gives an empty result instead of falling back to
    // another browser, so a wrong setting is not hidden.
    if (const char* chosen = std::getenv("TETHER_CHROMIUM"); chosen && *chosen)
        return IsExecutable(chosen) ? chosen : "";
#ifdef TETHER_CHROMIUM_FOUND
    if (IsExecutable(TETHER_CHROMIUM_FOUND)) return TETHER_CHROMIUM_FOUND;
#endif
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::vector<std::string> dirs;
    for (std::string dir; std::getline(folders, dir, ':');) dirs.push_back(dir);
    // Names are the outer loop: a "chromium" in the last folder wins over a "google-chrome" in the
    // first.
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        for (const std::string& dir : dirs) {
            // An empty PATH entry, as in "/bin::/usr/bin", stands for the current folder.
            fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
            if (IsExecutable(candidate)) return candidate.string();
        }
    }
    return {};
}

bool HeadlessChromium::Start(const std::string& binary, int width, int height, std::string& error) {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/tether-chromium-XXXXXX";
    if (!mkdtemp(folder)) {
        error = "cannot make a profile folder in /tmp";
        return false;
    }
    // Stored before anything else can fail, so that Close removes the folder on the early returns
    // too.
    _profile = folder;
    // A browser that dies mid-write must fail the call, not end the test program.
    signal(SIGPIPE, SIG_IGN);
    int commands[2], answers[2];
    // Close-on-exec keeps these descriptors out of the browser. The copies that dup2 makes below
    // do not carry the flag, so the browser gets just its own two ends, as 3 and 4.
    if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0) {
        error = "cannot make the DevTools pipes";
        return false;
    }
    std::vector<std::string> args{
        binary,
        "--headless",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--user-data-dir=" + _profile,
        "--remote-debugging-pipe",
        "--window-size=" + std::to_string(width) + "," + std::to_string(height),
        "--hide-scrollbars",
        "--mute-audio"};
    // Chromium's sandbox refuses to run as root; everywhere else it stays on.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    args.push_back("about:blank");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
    posix_spawn_file_actions_adddup2(&actions, answers[1], 4);
    std::string log = _profile + "/browser.log";
    // Standard output must be opened on the log before the next action copies it to standard
    // error; the other way round, errors would go to the test's own output.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change between here and the spawn.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int spawned = posix_spawn(&_pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the browser's ends. If it kept the write end of answers open, reading would
    // never report the end of the stream when the browser exits, and both Send and Close rely on
    // that.
    close(commands[0]);
    close(answers[1]);
    _toBrowser = commands[1];
    _fromBrowser = answers[0];
    if (spawned != 0) {
        // After a failed spawn the pid has no defined value; -1 keeps Close from waiting for or
        // killing some process.
        _pid = -1;
        error = "cannot start " + binary;
        return false;
    }

    // The first answer also has to wait for the browser to start up, hence 20 seconds instead of
    // the default. No session is set yet, so this call and the next address the browser itself.
    auto target = Call("Target.createTarget", {{"url", "about:blank"}}, error, 20.0);
    if (!target) return false;
    // With flatten, messages for the page go over the same pipe and are told apart by a sessionId
    // at their top level, which Call adds once _session is set.
    auto attached = Call("Target.attachToTarget",
                         {{"targetId", (*target)["targetId"]}, {"flatten", true}}, error);
    if (!attached) return false;
    _session = (*attached)["sessionId"].get<std::string>();
    return Call("Emulation.setDeviceMetricsOverride",
                {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}},
                error)
        .has_value();
}

HeadlessChromium::~HeadlessChromium() {
    Close();
}

void HeadlessChromium::Close() {
    if (_pid > 0) {
        std::string ignored;
        _session.clear();
        // Goes through Send directly, without a session, because the command is for the browser
        // and not the page. Its result does not matter: the steps below end the process either
        // way.
        Send({{"id", _nextId++}, {"method", "Browser.close"}}, ignored, 5.0);
        // The pipe ends when the browser has gone; one that has not within a few seconds is ended.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Output still in the pipe is read and thrown away until the end of the stream, an error
        // or the deadline.
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            pollfd ready{_fromBrowser, POLLIN, 0};
            char chunk[4096];
            if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0 ||
                read(_fromBrowser, chunk, sizeof chunk) <= 0)
                break;
        }
        int status = 0;
        // WNOHANG returns 0 while the process still runs; it is then killed and waited for, so no
        // zombie stays behind. Any other result means there is nothing left to wait for.
        if (waitpid(_pid, &status, WNOHANG) == 0) {
            kill(_pid, SIGKILL);
            waitpid(_pid, &status, 0);
        }
        _pid = -1;
    }
    if (_toBrowser >= 0) close(_toBrowser);
    if (_fromBrowser >= 0) close(_fromBrowser);
    _toBrowser = _fromBrowser = -1;
    if (!_profile.empty()) {
        std::error_code ignored;
        // The overload with an error code reports failure without throwing, which matters because
        // the destructor comes through here.
        fs::remove_all(_profile, ignored);
        _profile.clear();
    }
}

std::string HeadlessChromium::Log() const {
    std::ifstream file(_profile + "/browser.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::optional<json> HeadlessChromium::Call(const std::string& method, json params,
                                           std::string& error, double seconds) {
    json message{{"id", _nextId++}, {"method", method}, {"params", std::move(params)}};
    if (!_session.empty()) message["sessionId"] = _session;
    return Send(std::move(message), error, seconds);
}

std::optional<json> HeadlessChromium::Evaluate(const std::string& script, std::string& error,
                                               double seconds) {
    auto result = Call("Runtime.evaluate",
                       {{"expression", script}, {"awaitPromise", true}, {"returnByValue", true}},
                       error, seconds);
    if (!result) return std::nullopt;
    if (result->contains("exceptionDetails")) {
        error = "the page threw: " + (*result)["exceptionDetails"].dump();
        return std::nullopt;
    }
    // A script that yields undefined has no "value" in its result and gives JSON null, which stays
    // distinct from the nullopt of a failed call.
    return (*result)["result"].value("value", json());
}

std::optional<json> HeadlessChromium::Send(json message, std::string& error, double seconds) {
    int id = message["id"];
    std::string text = message.dump();
    // The NUL ends the message. dump() escapes control characters inside strings, so none can
    // occur earlier in the text.
    text.push_back('\0');
    // A pipe may accept only part of a long message, so writing goes on from where the last write
    // stopped.
    for (std::size_t sent = 0; sent < text.size();) {
        ssize_t wrote = write(_toBrowser, text.data() + sent, text.size() - sent);
        if (wrote <= 0) {
            error = "the browser closed its DevTools pipe";
            return std::nullopt;
        }
        sent += static_cast<std::size_t>(wrote);
    }
    // The time limit starts after the message is written and covers the whole wait, so a steady
    // flow of events cannot extend it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // Answers and events arrive in one stream; skip the events.
        for (std::size_t end; (end = _buffer.find('\0')) != std::string::npos;) {
            json answer = json::parse(_buffer.substr(0, end), nullptr, false);
            _buffer.erase(0, end + 1);
            // Events carry no id and read as -1, which no request uses, since ids count up from 1.
            // A late answer to an earlier call that timed out has a smaller id and is dropped here
            // too, as is text that does not parse.
            if (!answer.is_object() || answer.value("id", -1) != id) continue;
            if (answer.contains("error")) {
                error = message["method"].get<std::string>() + ": " + answer["error"].dump();
                return std::nullopt;
            }
            return answer.value("result", json::object());
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        pollfd ready{_fromBrowser, POLLIN, 0};
        if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) {
            error = message["method"].get<std::string>() + ": no answer within " +
                    std::to_string(seconds) + " s";
            return std::nullopt;
        }
        char chunk[65536];
        ssize_t got = read(_fromBrowser, chunk, sizeof chunk);
        if (got <= 0) {
            error = "the browser closed its DevTools pipe";
            return std::nullopt;
        }
        // A read may end in the middle of a message or hold several; the loop above takes out only
        // those whose NUL has arrived.
        _buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

}  // namespace tether::test

#include "clickhouse/ClickHouseServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace tether::test {

namespace {

std::string ServerProgram() {
    if (const char* chosen = std::getenv("TETHER_CLICKHOUSE_SERVER"); chosen && *chosen)
        return chosen;
#ifdef TETHER_CLICKHOUSE_SERVER_FOUND
    if (access(TETHER_CLICKHOUSE_SERVER_FOUND, X_OK) == 0) return TETHER_CLICKHOUSE_SERVER_FOUND;
#endif
    return "";
}

int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

std::string RandomHex() {
    std::random_device device;
    std::ostringstream text;
    text << std::hex << device() << device();
    return text.str();
}

std::string Tail(const std::string& path) {
    std::ifstream file(path);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return text.size() > 1500 ? text.substr(text.size() - 1500) : text;
}

// The server's identity when the tests run as root: ClickHouse is not meant to run as root.
struct RunAs {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

bool LookUpClickHouseUser(RunAs& runAs) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r("clickhouse", &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    runAs.uid = entry.pw_uid;
    runAs.gid = entry.pw_gid;
    int count = 64;
    runAs.groups.resize(static_cast<std::size_t>(count));
    if (getgrouplist("clickhouse", entry.pw_gid, runAs.groups.data(), &count) < 0) count = 0;
    runAs.groups.resize(static_cast<std::size_t>(count));
    return true;
}

}  // namespace

ClickHouseServer::ClickHouseServer() : _httpPort(FreePort()), _tcpPort(FreePort()) {
    while (_tcpPort == _httpPort) _tcpPort = FreePort();
}

ClickHouseServer::~ClickHouseServer() {
    Stop();
}

std::string ClickHouseServer::Unavailable() {
    if (ServerProgram().empty()) {
        return "clickhouse-server is not installed (scripts/install-deps.sh test installs it; "
               "TETHER_CLICKHOUSE_SERVER names another)";
    }
    RunAs runAs{};
    if (geteuid() == 0 && !LookUpClickHouseUser(runAs))
        return "running as root, and there is no clickhouse user to run clickhouse-server as";
    return "";
}

std::string ClickHouseServer::ClusterXml(const std::string& name,
                                         const std::vector<const ClickHouseServer*>& shards) {
    std::string xml = "<" + name + ">";
    for (const ClickHouseServer* shard : shards) {
        xml += "<shard><replica><host>127.0.0.1</host><port>" + std::to_string(shard->TcpPort()) +
               "</port></replica></shard>";
    }
    return xml + "</" + name + ">";
}

bool ClickHouseServer::Start(std::string& error, const std::string& clusters) {
    if (std::string reason = Unavailable(); !reason.empty()) {
        error = reason;
        return false;
    }
    namespace fs = std::filesystem;
    _dir = (fs::temp_directory_path() / ("tether-clickhouse-" + RandomHex())).string();
    fs::create_directories(_dir + "/data");
    {
        std::ofstream config(_dir + "/config.xml");
        config << "<?xml version=\"1.0\"?>\n<yandex>\n"
               << "<logger><level>warning</level><log>" << _dir << "/server.log</log><errorlog>"
               << _dir << "/server.err.log</errorlog><size>10M</size><count>1</count></logger>\n"
               << "<listen_host>127.0.0.1</listen_host>\n"
               << "<http_port>" << _httpPort << "</http_port>\n"
               << "<tcp_port>" << _tcpPort << "</tcp_port>\n"
               << "<path>" << _dir << "/data/</path>\n"
               << "<tmp_path>" << _dir << "/data/tmp/</tmp_path>\n"
               << "<user_files_path>" << _dir << "/data/user_files/</user_files_path>\n"
               << "<format_schema_path>" << _dir << "/data/format_schemas/</format_schema_path>\n"
               << "<users_config>users.xml</users_config>\n"
               << "<default_profile>default</default_profile>\n"
               << "<default_database>default</default_database>\n"
               << "<mark_cache_size>268435456</mark_cache_size>\n"
               << "<timezone>UTC</timezone>\n"
               << "<remote_servers>" << clusters << "</remote_servers>\n"
               << "</yandex>\n";
        std::ofstream users(_dir + "/users.xml");
        users << "<?xml version=\"1.0\"?>\n<yandex>\n"
              << "<profiles><default></default></profiles>\n"
              << "<users><default><password></password><networks><ip>127.0.0.1</ip></networks>"
              << "<profile>default</profile><quota>default</quota></default></users>\n"
              << "<quotas><default></default></quotas>\n</yandex>\n";
    }
    std::string program = ServerProgram();
    std::string configArgument = "--config-file=" + _dir + "/config.xml";
    std::string logPath = _dir + "/stdout.log";
    bool asRoot = geteuid() == 0;
    RunAs runAs{};
    if (asRoot) {
        LookUpClickHouseUser(runAs);
        // The server writes its preprocessed config beside the config, and its data and logs.
        for (const auto& entry : fs::recursive_directory_iterator(_dir))
            (void)!chown(entry.path().c_str(), runAs.uid, runAs.gid);
        (void)!chown(_dir.c_str(), runAs.uid, runAs.gid);
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        error = "cannot start clickhouse-server: fork failed";
        return false;
    }
    if (pid == 0) {
        // What `setpriv --reuid=clickhouse --regid=clickhouse --init-groups` does, done here so
        // that the parent-death signal, which a change of user clears, is set again after it.
        if (asRoot && (setgroups(runAs.groups.size(), runAs.groups.data()) != 0 ||
                       setgid(runAs.gid) != 0 || setuid(runAs.uid) != 0)) {
            _exit(126);
        }
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(0);
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            close(log);
        }
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, STDIN_FILENO);
        execl(program.c_str(), program.c_str(), configArgument.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    _pid = pid;
    ClickHouseClient client(Endpoint(), std::chrono::seconds(2));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        // An outside process gets ready on its own time: this waits for it, not for a timer.
        if (client.Run("SELECT 1").ok) return true;
        int status = 0;
        if (waitpid(_pid, &status, WNOHANG) == _pid) {
            _pid = 0;
            error = "clickhouse-server exited at start (status " + std::to_string(status) +
                    "): " + Tail(logPath) + Tail(_dir + "/server.err.log");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error = "clickhouse-server did not answer on port " + std::to_string(_httpPort) +
            " within 60 s: " + Tail(_dir + "/server.err.log");
    Stop();
    return false;
}

void ClickHouseServer::Stop() {
    if (_pid > 0) {
        kill(_pid, SIGTERM);
        int status = 0;
        // The server waits for open connections to close before it ends; its data goes anyway.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (waitpid(_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(_pid, SIGKILL);
                waitpid(_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        _pid = 0;
    }
    if (!_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(_dir, ignored);
        _dir.clear();
    }
}

ClickHouseServer* SharedClickHouse(std::string& reason) {
    static std::string failure;
    static std::unique_ptr<ClickHouseServer> server = [] {
        failure = ClickHouseServer::Unavailable();
        if (!failure.empty()) return std::unique_ptr<ClickHouseServer>();
        // Ports are picked free but another program can take one before the server binds it.
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto started = std::make_unique<ClickHouseServer>();
            if (started->Start(failure)) return started;
        }
        failure = "clickhouse-server did not start: " + failure;
        return std::unique_ptr<ClickHouseServer>();
    }();
    reason = failure;
    return server.get();
}

ClickHouseDatabase::ClickHouseDatabase(const ClickHouseServer& server)
    : _endpoint(server.Endpoint()),
      _name("tether_test_" + RandomHex()),
      _client(std::make_unique<ClickHouseClient>(_endpoint)) {
    _client->Run("CREATE DATABASE " + _name);
}

ClickHouseDatabase::~ClickHouseDatabase() {
    _client->Run("DROP DATABASE IF EXISTS " + _name);
}

std::string ClickHouseDatabase::StoreUrl() const {
    return "clickhouse://" + _endpoint.Address() + "/" + _name;
}

std::string ClickHouseDatabase::Query(const std::string& statement) {
    ClickHouseAnswer answer = _client->Run(statement, {}, {"database=" + _name});
    return answer.ok ? answer.body : "ERROR: " + answer.error;
}

}  // namespace tether::test

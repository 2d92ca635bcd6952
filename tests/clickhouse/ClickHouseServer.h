#pragma once
// A ClickHouse server of a test's own: its config and data in a fresh folder, bound to 127.0.0.1
// on free ports, stopped (SIGTERM) when the object goes. Run as root, the server runs as the
// clickhouse user that Debian's package makes. The server also ends when the thread that started
// it does, so a test that crashes leaves none behind.

#include <memory>
#include <string>
#include <vector>

#include "collector/ClickHouseClient.h"

namespace tether::test {

class ClickHouseServer {
  public:
    // Picks the ports; Start runs the server.
    ClickHouseServer();
    ~ClickHouseServer();
    ClickHouseServer(const ClickHouseServer&) = delete;
    ClickHouseServer& operator=(const ClickHouseServer&) = delete;

    // Why no server can run here (not installed, no clickhouse user), or empty. Tests skip with it.
    static std::string Unavailable();
    // Starts the server and waits until it answers. clusters: the inside of <remote_servers>.
    bool Start(std::string& error, const std::string& clusters = "");
    void Stop();

    int HttpPort() const { return _httpPort; }
    int TcpPort() const { return _tcpPort; }
    ClickHouseEndpoint Endpoint() const { return {"127.0.0.1", _httpPort, "", ""}; }
    // A cluster definition for <remote_servers>: one shard on each server, by its TCP port.
    static std::string ClusterXml(const std::string& name,
                                  const std::vector<const ClickHouseServer*>& shards);

  private:
    std::string _dir;
    int _httpPort = 0;
    int _tcpPort = 0;
    int _pid = 0;
};

// The server the tests of one program share, started on first use, stopped at exit; null with
// reason set when none can run.
ClickHouseServer* SharedClickHouse(std::string& reason);

// A database of its own for one test, dropped (not truncated) at the end.
class ClickHouseDatabase {
  public:
    explicit ClickHouseDatabase(const ClickHouseServer& server);
    ~ClickHouseDatabase();
    ClickHouseDatabase(const ClickHouseDatabase&) = delete;
    ClickHouseDatabase& operator=(const ClickHouseDatabase&) = delete;

    const std::string& Name() const { return _name; }
    // "clickhouse://127.0.0.1:PORT/NAME", the form --store takes.
    std::string StoreUrl() const;
    // Runs a statement; its result text, or "ERROR: ..." when it failed.
    std::string Query(const std::string& statement);

  private:
    ClickHouseEndpoint _endpoint;
    std::string _name;
    std::unique_ptr<ClickHouseClient> _client;
};

}  // namespace tether::test

// Skips the test, with the reason, when no ClickHouse server can run here.
#define TETHER_CLICKHOUSE_OR_SKIP(server)                       \
    std::string clickhouseSkipReason;                           \
    ::tether::test::ClickHouseServer* server =                  \
        ::tether::test::SharedClickHouse(clickhouseSkipReason); \
    if (!server) GTEST_SKIP() << clickhouseSkipReason

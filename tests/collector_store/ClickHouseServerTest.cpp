// The tests' own ClickHouse server: it answers, and each test's database is its own and goes.

#include <gtest/gtest.h>

#include "clickhouse/ClickHouseServer.h"

namespace tether::test {
namespace {

TEST(ClickHouseServer, EachTestHasADatabaseOfItsOwnThatIsDroppedAfter) {
    TETHER_CLICKHOUSE_OR_SKIP(server);
    std::string name;
    {
        ClickHouseDatabase database(*server);
        name = database.Name();
        EXPECT_EQ(database.Query("CREATE TABLE t (x UInt8) ENGINE = MergeTree ORDER BY x"), "");
        EXPECT_EQ(database.Query("INSERT INTO t VALUES (7)"), "");
        EXPECT_EQ(database.Query("SELECT x FROM t"), "7\n");
        ClickHouseDatabase other(*server);
        EXPECT_NE(other.Name(), name);
        EXPECT_EQ(other.Query("EXISTS TABLE t"), "0\n");
    }
    ClickHouseClient client(server->Endpoint());
    ClickHouseAnswer left =
        client.Run("SELECT count() FROM system.databases WHERE name = '" + name + "'");
    ASSERT_TRUE(left.ok) << left.error;
    EXPECT_EQ(left.body, "0\n");
}

TEST(ClickHouseServer, AnErrorNamesTheServerAndTheServersReason) {
    TETHER_CLICKHOUSE_OR_SKIP(server);
    ClickHouseClient client(server->Endpoint());
    ClickHouseAnswer answer = client.Run("SELECT * FROM no_such_table");
    EXPECT_FALSE(answer.ok);
    EXPECT_GE(answer.status, 400);
    EXPECT_NE(answer.error.find("clickhouse at 127.0.0.1:" + std::to_string(server->HttpPort())),
              std::string::npos)
        << answer.error;
    EXPECT_NE(answer.error.find("no_such_table"), std::string::npos) << answer.error;
}

}  // namespace
}  // namespace tether::test

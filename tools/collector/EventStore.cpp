/*
 * Picks the event store the settings name: SQLite when there is no store URL, ClickHouse when
 * there is one, and null with the error set when the settings conflict or the URL does not parse.
 */
#include "collector/EventStore.h"

#include "collector/ClickHouseEventStore.h"
#include "collector/SqliteEventStore.h"

namespace tether {

std::unique_ptr<EventStore> MakeEventStore(const StoreSettings& settings, std::string& error) {
    if (settings.storeUrl.empty()) return std::make_unique<SqliteEventStore>(settings.databasePath);
    if (!settings.databasePath.empty()) {
        error = "--db keeps the events in SQLite, --store elsewhere: give one of them";
        return nullptr;
    }
    ClickHouseStoreSettings clickhouse;
    if (!ParseClickHouseStoreUrl(settings.storeUrl, clickhouse, error)) return nullptr;
    // Every node gets the same credentials, taken from the settings.
    for (ClickHouseEndpoint& node : clickhouse.nodes) {
        node.user = settings.user;
        node.password = settings.password;
    }
    return std::make_unique<ClickHouseEventStore>(std::move(clickhouse));
}

}  // namespace tether

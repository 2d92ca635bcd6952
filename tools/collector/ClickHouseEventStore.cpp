/*
 * Stores batches of events in ClickHouse tables, each id once, and reads them back in the order of
 * their sequence numbers. Open creates the tables, continues the numbering and fills a filter with
 * the stored ids, so it must succeed before anything else is called. A writer then claims its ids
 * under the state mutex, looks up doubtful ones and inserts without the mutex, and takes it again
 * to release the claims. Reads go through one client of their own under a second mutex, so that a
 * slow query does not hold up writers.
 */
#include "collector/ClickHouseEventStore.h"

#include <algorithm>
#include <cctype>
#include <concepts>
#include <functional>
#include <nlohmann/json.hpp>
#include <unordered_set>

namespace tether {

namespace {

// Database and cluster names are written into statements as they are, between backticks, so a name
// with any other character is refused here.
bool IsIdentifier(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

// The colon is for IPv6 addresses, whose brackets the caller has already taken off.
bool IsHostName(const std::string& host) {
    return !host.empty() && host.size() <= 253 && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':';
    });
}

// A row of RowBinary: numbers little-endian at their width, a string as its length (LEB128)
// and its bytes, so the server copies rather than parses.
template <std::integral Number>
void AppendBinary(std::string& out, Number value) {
    // The lowest byte goes first: 258 as a 32-bit number becomes 02 01 00 00. Widening to 64 bits
    // keeps a negative number's bits as they are.
    for (std::size_t i = 0; i < sizeof(Number); ++i) {
        out += static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i) & 0xFF);
    }
}

void AppendBinary(std::string& out, std::string_view text) {
    std::uint64_t length = text.size();
    // Seven bits go out at a time, lowest first, with the top bit set while more follow: 300
    // becomes AC 02. The loop runs at least once, so an empty text still gets its length byte, 0.
    do {
        auto byte = static_cast<unsigned char>(length & 0x7F);
        length >>= 7;
        out += static_cast<char>(length ? byte | 0x80 : byte);
    } while (length);
    out.append(text);
}

// A field of TabSeparated output as its text: the format escapes a backslash, a quote and the
// control bytes it names.
std::string TabSeparatedText(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c == '\\' && i + 1 < field.size()) {
            switch (char next = field[++i]) {
                case 't':
                    c = '\t';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 'b':
                    c = '\b';
                    break;
                case 'f':
                    c = '\f';
                    break;
                case '0':
                    c = '\0';
                    break;
                // Covers the escaped backslash and quote, which stand for themselves.
                default:
                    c = next;
            }
        }
        text += c;
    }
    return text;
}

// DateTime holds Unix seconds from 1970 to 2106; a time outside shows as 1970.
std::int64_t DateTimeSeconds(std::int64_t unixMs) {
    // 1500 ms gives 1. The result has to fit 32 unsigned bits, the width in which a DateTime is
    // sent.
    std::int64_t seconds = unixMs / 1000;
    return seconds < 0 || seconds > 4'294'967'295LL ? 0 : seconds;
}

// The Int64 columns keep the exact milliseconds beside each DateTime, which holds whole seconds.
// Tables are created only if absent, so a change here does not reach a table that already exists.
const char* EVENT_COLUMNS =
    "(seq UInt64, id String, name String, type String, user_id String, session_id String,"
    " created_at DateTime, created_at_ms Int64, received_at DateTime, received_at_ms Int64,"
    " raw String)";
// Developers ask for a day's events per minute by name, distinct users per day, and one session's
// events in order: the day first, then the session in created order.
const char* EVENT_ENGINE =
    "ENGINE = MergeTree PARTITION BY toYYYYMM(received_at)"
    " ORDER BY (toDate(created_at), session_id, created_at_ms)";
// Small granules: each id looked up reads one.
const char* ID_ENGINE = "ENGINE = MergeTree ORDER BY id SETTINGS index_granularity = 256";

}  // namespace

// Every id this store has seen, as a Bloom filter that grows by segments: "no" is certain,
// "maybe" is checked against the server. 2.5 bytes an id, about one false "maybe" in 10,000, so
// that a group of new events almost never needs a look-up.
class ClickHouseEventStore::IdFilter {
  public:
    // Adds to the newest segment alone; the earlier ones are full and stay as they are. An id
    // added twice counts twice towards the capacity.
    void Add(std::string_view id) {
        if (_segments.empty() || _segments.back().count >= _segments.back().capacity) Grow();
        Segment& segment = _segments.back();
        auto [first, step] = Hashes(id);
        for (int i = 0; i < HASHES; ++i) {
            // Two hashes stand in for thirteen: the positions are first, first + step, first + 2 *
            // step and so on, each taken modulo the segment's size.
            std::uint64_t bit = (first + static_cast<std::uint64_t>(i) * step) % segment.bits;
            segment.words[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
        ++segment.count;
    }
    bool MayContain(std::string_view id) const {
        auto [first, step] = Hashes(id);
        // The id may have been added while any of the segments was the newest, and its positions
        // differ with each size, so all are tried until one has every bit set.
        for (const Segment& segment : _segments) {
            bool all = true;
            for (int i = 0; i < HASHES && all; ++i) {
                std::uint64_t bit = (first + static_cast<std::uint64_t>(i) * step) % segment.bits;
                all = (segment.words[bit / 64] >> (bit % 64)) & 1;
            }
            if (all) return true;
        }
        return false;
    }

  private:
    static constexpr int HASHES = 13;
    // bits is the modulus for positions, and words has to hold that many; capacity is the number
    // of ids after which a new segment is begun.
    struct Segment {
        std::uint64_t bits;
        std::size_t capacity;
        std::size_t count = 0;
        std::vector<std::uint64_t> words;
    };
    static std::pair<std::uint64_t, std::uint64_t> Hashes(std::string_view id) {
        std::uint64_t first = std::hash<std::string_view>{}(id);
        std::uint64_t step = first;
        step ^= step >> 33;
        step *= 0xff51afd7ed558ccdULL;
        step ^= step >> 33;
        step *= 0xc4ceb9fe1a85ec53ULL;
        step ^= step >> 33;
        // Setting the lowest bit keeps step from being 0, which would put all thirteen probes on
        // the same bit.
        return {first, step | 1};
    }
    void Grow() {
        // The first segment takes 1,048,576 ids at 20 bits each, about 2.6 MB. Each later one is
        // twice as large, so seven such amounts of ids still need just three segments to search.
        std::size_t capacity = _segments.empty() ? (1u << 20) : _segments.back().capacity * 2;
        std::uint64_t bits = static_cast<std::uint64_t>(capacity) * 20;
        _segments.push_back({bits, capacity, 0, std::vector<std::uint64_t>(bits / 64 + 1)});
    }
    std::vector<Segment> _segments;
};

// Fills settings as it reads, so after a false return they may be half set and must not be used;
// error then names the URL and the reason.
bool ParseClickHouseStoreUrl(const std::string& url, ClickHouseStoreSettings& settings,
                             std::string& error) {
    const std::string scheme = "clickhouse://";
    // A URL with credentials in it is named without them.
    std::string shown = url;
    if (std::size_t at = shown.find('@'); at != std::string::npos) {
        std::size_t from = shown.find("://");
        from = from == std::string::npos ? 0 : from + 3;
        if (from < at) shown.replace(from, at - from, "...");
    }
    auto fail = [&](const std::string& why) {
        error = "--store " + shown + ": " + why +
                " (expected clickhouse://HOST:PORT/DATABASE, or "
                "clickhouse://HOST:PORT,HOST:PORT/DATABASE?cluster=NAME)";
        return false;
    };
    if (url.rfind(scheme, 0) != 0) return fail("not a clickhouse:// URL");
    std::string rest = url.substr(scheme.size());
    std::size_t slash = rest.find('/');
    if (slash == std::string::npos) return fail("no database");
    std::string hosts = rest.substr(0, slash);
    std::string path = rest.substr(slash + 1);
    if (hosts.find('@') != std::string::npos)
        return fail("credentials go in --store-user and TETHER_STORE_PASSWORD, not the URL");
    std::string query;
    if (std::size_t mark = path.find('?'); mark != std::string::npos) {
        query = path.substr(mark + 1);
        path = path.substr(0, mark);
    }
    if (!IsIdentifier(path)) return fail("the database must be a name of letters, digits and _");
    settings.database = path;
    settings.cluster.clear();
    if (!query.empty()) {
        if (query.rfind("cluster=", 0) != 0) return fail("the only setting is cluster=NAME");
        // 8 is the length of "cluster=".
        settings.cluster = query.substr(8);
        if (!IsIdentifier(settings.cluster))
            return fail("the cluster must be a name of letters, digits and _");
    }
    settings.nodes.clear();
    std::size_t start = 0;
    // The comparison includes the end, so a comma after the last host yields one more, empty,
    // node, which is refused instead of being passed over.
    while (start <= hosts.size()) {
        std::size_t comma = hosts.find(',', start);
        std::string node =
            hosts.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        ClickHouseEndpoint endpoint;
        std::string port;
        // "[::1]:8123" gives the host ::1 and the port 8123; the colons inside the brackets must
        // not be taken for the port's.
        if (!node.empty() && node.front() == '[') {
            std::size_t close = node.find(']');
            if (close == std::string::npos) return fail("a [ without its ]");
            endpoint.host = node.substr(1, close - 1);
            if (node.size() > close + 1 && node[close + 1] == ':') port = node.substr(close + 2);
        } else {
            std::size_t colon = node.rfind(':');
            // Without a colon this takes the whole node, and the empty port is refused below.
            endpoint.host = node.substr(0, colon);
            if (colon != std::string::npos) port = node.substr(colon + 1);
        }
        if (!IsHostName(endpoint.host)) return fail("no host, or a host with odd characters");
        // The order matters: at most five characters, then digits only, so that std::stoi can
        // neither throw nor overflow.
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
            std::stoi(port) < 1 || std::stoi(port) > 65535) {
            return fail("each host needs its HTTP port, HOST:PORT");
        }
        endpoint.port = std::stoi(port);
        settings.nodes.push_back(endpoint);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (settings.nodes.size() > 1 && settings.cluster.empty())
        return fail("several hosts are the shards of a cluster: add ?cluster=NAME");
    return true;
}

ClickHouseEventStore::ClickHouseEventStore(ClickHouseStoreSettings settings)
    : _settings(std::move(settings)), _seen(std::make_unique<IdFilter>()) {}

// Defined here because destroying the filter needs its full type, which the header does not have.
ClickHouseEventStore::~ClickHouseEventStore() = default;

// Rebuilds the URL from host, port, database and cluster, leaving out user and password, as it
// goes into messages.
std::string ClickHouseEventStore::Where() const {
    std::string hosts;
    for (const ClickHouseEndpoint& node : _settings.nodes)
        hosts += (hosts.empty() ? "" : ",") + node.Address();
    std::string where = "clickhouse://" + hosts + "/" + _settings.database;
    if (!_settings.cluster.empty()) where += "?cluster=" + _settings.cluster;
    return where;
}

std::string ClickHouseEventStore::Table(const char* name) const {
    return "`" + _settings.database + "`.`" + name + "`";
}

std::vector<std::string> ClickHouseEventStore::InsertSettings() const {
    // A batch is answered once every shard has its rows, not once the entry node queued them.
    if (!_settings.cluster.empty()) return {"insert_distributed_sync=1"};
    return {};
}

bool ClickHouseEventStore::Open(std::string& error) {
    // Sets up the tables and reads what is stored, then serves the first writer.
    auto writer = std::make_unique<ClickHouseClient>(_settings.nodes.front());
    std::lock_guard state(_stateMutex);
    _reader = std::make_unique<ClickHouseClient>(_settings.nodes.front());
    // Writes the error itself, so a caller has only to return false.
    auto run = [&](ClickHouseClient& client, const std::string& statement) {
        ClickHouseAnswer answer = client.Run(statement);
        if (!answer.ok) error = "collector: cannot set up " + Where() + ": " + answer.error;
        return answer.ok;
    };
    const std::string& cluster = _settings.cluster;
    if (!cluster.empty()) {
        // Counts distinct shard numbers, so the replicas of a shard count once.
        ClickHouseAnswer shards =
            writer->Run("SELECT uniqExact(shard_num) FROM system.clusters WHERE cluster = " +
                        ClickHouseQuote(cluster));
        if (!shards.ok) {
            error = "collector: cannot set up " + Where() + ": " + shards.error;
            return false;
        }
        std::size_t count = std::strtoul(shards.body.c_str(), nullptr, 10);
        // An unknown cluster is not an error to the server: no rows match and the count is 0.
        if (count == 0) {
            error = "collector: " + _settings.nodes.front().Address() + " has no cluster named " +
                    cluster + " (its remote_servers configuration)";
            return false;
        }
        if (count != _settings.nodes.size()) {
            error = "collector: the cluster " + cluster + " has " + std::to_string(count) +
                    " shards and --store lists " + std::to_string(_settings.nodes.size()) +
                    " hosts: list each shard's HTTP address, the one to write to first";
            return false;
        }
    }
    // Each node gets its tables itself: ON CLUSTER needs ZooKeeper.
    for (const ClickHouseEndpoint& node : _settings.nodes) {
        ClickHouseClient client(node);
        // On a cluster the rows live in the _local tables, and the plain names belong to
        // distributed tables above them. The rest of the class can therefore use the plain names
        // in both cases.
        std::string local = cluster.empty() ? "" : "_local";
        // The order is needed: the view reads from the first table and writes to the second.
        // Through it the server copies the id of each inserted event, so this class does not write
        // to the id table itself. The chain stops at the first failure.
        if (!run(client, "CREATE DATABASE IF NOT EXISTS `" + _settings.database + "`") ||
            !run(client, "CREATE TABLE IF NOT EXISTS " + Table(("events" + local).c_str()) + " " +
                             EVENT_COLUMNS + " " + EVENT_ENGINE) ||
            !run(client, "CREATE TABLE IF NOT EXISTS " + Table(("event_ids" + local).c_str()) +
                             " (id String) " + ID_ENGINE) ||
            !run(client, "CREATE MATERIALIZED VIEW IF NOT EXISTS " + Table("event_ids_feed") +
                             " TO " + Table(("event_ids" + local).c_str()) + " AS SELECT id FROM " +
                             Table(("events" + local).c_str()))) {
            return false;
        }
        // Hashing the session id sends all events of a session to the same shard. The id table
        // gets no such key, as it is only read through its distributed table.
        if (!cluster.empty() &&
            (!run(client, "CREATE TABLE IF NOT EXISTS " + Table("events") + " AS " +
                              Table("events_local") + " ENGINE = Distributed(`" + cluster + "`, `" +
                              _settings.database + "`, `events_local`, cityHash64(session_id))") ||
             !run(client, "CREATE TABLE IF NOT EXISTS " + Table("event_ids") + " AS " +
                              Table("event_ids_local") + " ENGINE = Distributed(`" + cluster +
                              "`, `" + _settings.database + "`, `event_ids_local`)"))) {
            return false;
        }
    }
    // An empty table gives 0, so numbering starts at 1; after a restart it goes on above the
    // highest stored number.
    ClickHouseAnswer last = writer->Run("SELECT max(seq) FROM " + Table("events"));
    if (!last.ok) {
        error = "collector: cannot read " + Where() + ": " + last.error;
        return false;
    }
    _nextSeq = std::strtoull(last.body.c_str(), nullptr, 10) + 1;
    // The ids stored before this start, a line each, as the filter is later asked for them.
    std::string partial;
    auto seen = [&](std::string_view field) {
        // An id without a backslash has nothing to decode and is added without a copy.
        if (field.find('\\') == std::string_view::npos) {
            _seen->Add(field);
        } else {
            _seen->Add(TabSeparatedText(field));
        }
    };
    ClickHouseAnswer ids =
        writer->Stream("SELECT id FROM " + Table("event_ids") + " FORMAT TabSeparated", {},
                       [&](std::string_view chunk) {
                           std::size_t start = 0;
                           // Chunks end anywhere, also in the middle of an id. From "ab\ncd" and
                           // then "ef\n" the first chunk yields ab and leaves cd in partial, and
                           // the second completes it to cdef.
                           while (true) {
                               std::size_t end = chunk.find('\n', start);
                               if (end == std::string_view::npos) {
                                   partial.append(chunk.substr(start));
                                   break;
                               }
                               if (partial.empty()) {
                                   seen(chunk.substr(start, end - start));
                               } else {
                                   partial.append(chunk.substr(start, end - start));
                                   seen(partial);
                                   partial.clear();
                               }
                               start = end + 1;
                           }
                       });
    if (!ids.ok) {
        error = "collector: cannot read " + Where() + ": " + ids.error;
        return false;
    }
    // The client joins the pool only once everything has succeeded.
    _idleClients.push_back(std::move(writer));
    return true;
}

// Stores the batches together if it can and reports the outcome in the batches themselves. The
// result counts successful attempts, including one in which every event was a duplicate and
// nothing had to be sent.
int ClickHouseEventStore::StoreGroup(std::span<IngestBatch* const> group) {
    std::unique_ptr<ClickHouseClient> client;
    {
        std::lock_guard lock(_stateMutex);
        if (!_idleClients.empty()) {
            // A client serves one thread at a time, so it is taken out of the pool for the whole
            // call. If none is idle another is made, and the pool grows to the number of calls
            // that ever ran at once.
            client = std::move(_idleClients.back());
            _idleClients.pop_back();
        }
    }
    if (!client) client = std::make_unique<ClickHouseClient>(_settings.nodes.front());
    long status = 0;
    int inserts = 0;
    if (StoreTogether(group, *client, status)) {
        inserts = 1;
    } else if (group.size() > 1 && status != 0) {
        // The server refused the group: each batch alone, so that one it cannot take fails
        // alone. Not when it did not answer (down, or slow): then each would wait as long again.
        for (IngestBatch* batch : group) {
            // Removes the message the failed group attempt left, as this attempt may succeed.
            batch->failure.clear();
            if (StoreTogether(std::span<IngestBatch* const>(&batch, 1), *client, status)) ++inserts;
        }
    }
    std::lock_guard lock(_stateMutex);
    _idleClients.push_back(std::move(client));
    return inserts;
}

// Stores all the given batches with one insert or none of them, and sets status to that of the
// last request answered here. The sets below hold views into the events' ids, so the batches'
// events must not change meanwhile.
bool ClickHouseEventStore::StoreTogether(std::span<IngestBatch* const> batches,
                                         ClickHouseClient& client, long& status) {
    // Undoes the counts of an earlier attempt, since a batch may come through here twice.
    auto clear = [&] {
        for (IngestBatch* batch : batches) {
            batch->accepted = 0;
            batch->duplicates = 0;
            batch->stored.clear();
        }
    };
    clear();
    // The first of each id in the group is new unless the server has it; the others repeat it.
    std::unordered_set<std::string_view> inGroup;
    std::vector<std::string_view> maybeStored;
    IdSet stored;
    std::vector<std::string_view> claimed;  // ids this group holds in flight
    std::uint64_t seq = 0;
    {
        std::unique_lock lock(_stateMutex);
        while (true) {
            // After a wait everything is worked out again, as the ids may have moved from in
            // flight to stored, or been given up, in the meantime.
            inGroup.clear();
            maybeStored.clear();
            stored.clear();
            bool waitForAnother = false;
            for (IngestBatch* batch : batches) {
                for (const IngestEvent& event : batch->events) {
                    // Passes over repeats within the group and ids the filter has certainly not
                    // seen; the latter are new without asking the server.
                    if (!inGroup.insert(event.id).second || !_seen->MayContain(event.id)) continue;
                    // A device's retry is of a batch stored moments ago: known without asking.
                    if (_recent.contains(event.id)) {
                        stored.insert(event.id);
                    } else if (_inFlight.contains(event.id)) {
                        // Another writer's insert has it: its outcome decides this one's.
                        waitForAnother = true;
                    } else {
                        maybeStored.push_back(event.id);
                    }
                }
            }
            if (!waitForAnother) break;
            // Waiting gives up the mutex so that the other writer can finish. This group has
            // claimed nothing yet, so two groups cannot end up waiting for each other.
            _insertEnded.wait(lock);
        }
        // Every id of the group is claimed before the look-up and the insert, and given to the
        // filter before the insert is sent: an insert whose answer is lost may have stored it.
        for (std::string_view id : inGroup) {
            // Ids still to be looked up are claimed as well, or another writer could insert one
            // between the look-up and this group's insert.
            if (stored.contains(id)) continue;
            _seen->Add(id);
            _inFlight.insert(std::string(id));
            claimed.push_back(id);
        }
        // Reserves a number for every claimed id before it is known how many are new. With five
        // claimed and two then found on the server, three are used and two are left as a gap; a
        // failed insert leaves gaps too. Numbers therefore rise but are not without holes.
        seq = _nextSeq;
        _nextSeq += claimed.size();
    }
    // Every way out after the claim must call this, or writers waiting for these ids would wait
    // for good. Claims are dropped and stored ids remembered under one lock, so a woken writer
    // finds an id either as recent or as given up; in the second case the filter still sends it to
    // the server to ask.
    auto release = [&](bool inserted) {
        std::lock_guard lock(_stateMutex);
        for (std::string_view id : claimed) {
            if (auto held = _inFlight.find(id); held != _inFlight.end()) _inFlight.erase(held);
        }
        if (inserted) {
            for (IngestBatch* batch : batches) {
                for (std::size_t index : batch->stored) Remember(batch->events[index].id);
            }
        }
        _insertEnded.notify_all();
    };
    auto failAll = [&](const std::string& why) {
        // Clearing comes first, so that no batch reports events as accepted alongside its failure.
        // The false result lets callers return this call directly.
        clear();
        for (IngestBatch* batch : batches) batch->failure = "storage failed: " + why;
        release(false);
        return false;
    };
    // The mutex is not held during this request; the claims keep the ids from other writers.
    if (!maybeStored.empty()) {
        std::string check = "SELECT id FROM " + Table("event_ids") + " WHERE id IN (";
        for (std::size_t i = 0; i < maybeStored.size(); ++i) {
            if (i > 0) check += ',';
            check += ClickHouseQuote(maybeStored[i]);
        }
        check += ") FORMAT TabSeparated";
        ClickHouseAnswer answer = client.Run(check);
        status = answer.status;
        if (!answer.ok) return failAll(answer.error);
        std::size_t start = 0;
        while (start < answer.body.size()) {
            std::size_t end = answer.body.find('\n', start);
            if (end == std::string::npos) end = answer.body.size();
            stored.insert(
                TabSeparatedText(std::string_view(answer.body).substr(start, end - start)));
            start = end + 1;
        }
    }
    std::string rows;
    std::size_t rowBytes = 0;
    for (IngestBatch* batch : batches) {
        for (const IngestEvent& event : batch->events) {
            // The numbers of a row take 32 bytes, which leaves 16 of the 48 for the lengths of its
            // six texts. This merely sizes the buffer ahead of time; the string still grows if it
            // falls short.
            rowBytes += event.raw.size() + event.id.size() + event.name.size() + event.type.size() +
                        event.userId.size() + event.sessionId.size() + 48;
        }
    }
    rows.reserve(rowBytes);
    // Reused to find the first of each id again, in the same order as before. For the ids A, B, A
    // with B on the server, the first A is accepted at index 0 and the other two count as
    // duplicates.
    inGroup.clear();
    for (IngestBatch* batch : batches) {
        for (std::size_t i = 0; i < batch->events.size(); ++i) {
            const IngestEvent& event = batch->events[i];
            if (!inGroup.insert(event.id).second || stored.contains(event.id)) {
                ++batch->duplicates;
                continue;
            }
            ++batch->accepted;
            batch->stored.push_back(i);
            AppendRow(rows, seq++, event, batch->receivedAtMs);
        }
    }
    // Nothing is new, so there is nothing to insert, yet the claims still have to be released.
    if (rows.empty()) {
        release(true);
        return true;
    }
    ClickHouseAnswer answer = client.Run(InsertInto(Table("events")), rows, InsertSettings());
    status = answer.status;
    if (!answer.ok) return failAll(answer.error);
    release(true);
    return true;
}

// Naming the columns makes the statement independent of the table's own column order, but the rows
// must follow this list exactly.
std::string ClickHouseEventStore::InsertInto(const std::string& table) {
    return "INSERT INTO " + table +
           " (seq, id, name, type, user_id, session_id, created_at, created_at_ms, received_at,"
           " received_at_ms, raw) FORMAT RowBinary";
}

// RowBinary carries neither names nor types, so the C++ type of each value decides how many bytes
// are written: 8 for a UInt64 or Int64 column, 4 for a DateTime. A wrong width would shift
// everything after it.
void ClickHouseEventStore::AppendRow(std::string& rows, std::uint64_t seq, const IngestEvent& event,
                                     std::int64_t receivedAtMs) {
    // In the order of InsertInto's columns.
    AppendBinary(rows, seq);
    AppendBinary(rows, event.id);
    AppendBinary(rows, event.name);
    AppendBinary(rows, event.type);
    AppendBinary(rows, event.userId);
    AppendBinary(rows, event.sessionId);
    AppendBinary(rows, static_cast<std::uint32_t>(DateTimeSeconds(event.createdAtMs)));
    AppendBinary(rows, event.createdAtMs);
    AppendBinary(rows, static_cast<std::uint32_t>(DateTimeSeconds(receivedAtMs)));
    AppendBinary(rows, receivedAtMs);
    AppendBinary(rows, event.raw);
}

// The caller must hold the state mutex. The queue keeps pointers to the ids inside the set, which
// relies on elements staying in place as the set grows.
void ClickHouseEventStore::Remember(const std::string& id) {
    if (auto [kept, added] = _recent.insert(id); added) _recentOrder.push_back(&*kept);
    if (_recentOrder.size() > RECENT_IDS) {
        // The oldest id leaves the set first, while the queue's pointer to it can still be read. A
        // forgotten id is not lost: the filter still knows it, so a later repeat costs a look-up
        // on the server.
        _recent.erase(_recent.find(*_recentOrder.front()));
        _recentOrder.pop_front();
    }
}

// Returns events oldest first; a count of 0 means all of them. With numbers 1 to 10 and a count of
// 3, the query gives 10, 9, 8 and the reversal makes it 8, 9, 10.
std::vector<StoredEvent> ClickHouseEventStore::Latest(std::size_t count) {
    std::lock_guard lock(_readMutex);
    std::vector<StoredEvent> events =
        Read("SELECT id, name, raw, received_at_ms FROM " + Table("events") + " ORDER BY seq" +
             (count > 0 ? " DESC LIMIT " + std::to_string(count) : ""));
    if (count > 0) std::reverse(events.begin(), events.end());
    return events;
}

// Returns up to count events stored before the given one, oldest first: for an event numbered 7
// and a count of 2 it reads 6, 5 and returns 5, 6. An unknown id and a failed query both give an
// empty result.
std::vector<StoredEvent> ClickHouseEventStore::Before(std::string_view id, std::size_t count) {
    std::lock_guard lock(_readMutex);
    // The event's place first, in a query of its own: on a cluster a subquery would run on
    // every shard against the shards' tables.
    ClickHouseAnswer place =
        _reader->Run("SELECT seq FROM " + Table("events") + " WHERE id = " + ClickHouseQuote(id) +
                     " LIMIT 1 FORMAT TabSeparated");
    if (!place.ok || place.body.empty()) return {};
    std::uint64_t seq = std::strtoull(place.body.c_str(), nullptr, 10);
    std::vector<StoredEvent> events =
        Read("SELECT id, name, raw, received_at_ms FROM " + Table("events") + " WHERE seq < " +
             std::to_string(seq) + " ORDER BY seq DESC LIMIT " + std::to_string(count));
    std::reverse(events.begin(), events.end());
    return events;
}

// The caller must hold the read mutex, as the one reader client is shared. A failed query gives an
// empty list, which callers cannot tell from a table without events.
std::vector<StoredEvent> ClickHouseEventStore::Read(const std::string& select) {
    std::vector<StoredEvent> events;
    // The setting makes the server write 64-bit integers as JSON numbers. As quoted strings they
    // would make the typed read of received_at_ms below throw.
    ClickHouseAnswer answer = _reader->Run(select + " FORMAT JSONEachRow", {},
                                           {"output_format_json_quote_64bit_integers=0"});
    if (!answer.ok) return events;
    std::size_t start = 0;
    while (start < answer.body.size()) {
        std::size_t end = answer.body.find('\n', start);
        if (end == std::string::npos) end = answer.body.size();
        // Parsing without exceptions turns a broken line into a value that is not an object, so
        // that line is skipped and the others are kept.
        nlohmann::json row = nlohmann::json::parse(
            answer.body.begin() + static_cast<std::ptrdiff_t>(start),
            answer.body.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
        if (row.is_object()) {
            events.push_back({row.value("id", ""), row.value("name", ""), row.value("raw", ""),
                              row.value("received_at_ms", std::int64_t{0})});
        }
        start = end + 1;
    }
    return events;
}

// Gives the number of rows and of distinct ids; the two differ if an id was stored more than once.
bool ClickHouseEventStore::Count(StoreCount& count, std::string& error) {
    std::lock_guard lock(_readMutex);
    ClickHouseAnswer answer = _reader->Run("SELECT count(), uniqExact(id) FROM " + Table("events") +
                                           " FORMAT TabSeparated");
    if (!answer.ok) {
        error = answer.error;
        return false;
    }
    char* end = nullptr;
    // The answer is two numbers with a tab between them. The first conversion stops at the tab and
    // the second skips it as white space: "12\t10" gives 12 and 10.
    count.rows = std::strtoll(answer.body.c_str(), &end, 10);
    count.distinctIds = std::strtoll(end, nullptr, 10);
    return true;
}

}  // namespace tether

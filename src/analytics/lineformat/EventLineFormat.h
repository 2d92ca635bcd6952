#pragma once
// The event line: its top-level keys, the order they come in, the kind of value each holds and
// when it is written. The client renders its lines from this table, checks them by it before
// sending, and the collector checks what arrives by it; tests read it instead of copying the
// list. Constant data: any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tether::lineformat {

// One value per top-level key, in line order.
enum class Key : std::uint8_t {
    DbVersion,
    Id,
    UserId,
    Name,
    Type,
    CreatedAt,
    BundleId,
    AppVersion,
    Locale,
    Connectivity,
    SessionId,
    SessionLength,
    SessionCount,
    Platform,
    Device,
    OsVersion,
    DeveloperDeviceId,
    SegmentUuid,
    AbTestUuid,
    CohortUuid,
    VersionUuid,
    AdvertisingId,
    LimitAdTracking,
    IdfaAuthorizationStatus,
    Data,
    CustomVariables,
};

enum class Kind : std::uint8_t {
    Text,  // any string
    NonEmptyText,
    Uuid,       // random (version 4) UUID, 36 characters, hyphenated, lower case
    Timestamp,  // UTC, yyyy-MM-ddTHH:mm:ss.fffZ
    Integer,    // 32-bit
    Count,      // 32-bit, not negative
    Number,     // any JSON number
    Bool,
    OneOf,            // one of the texts in `allowed`
    Object,           // a JSON object
    CustomVariables,  // an object of numbered string pairs c0_key, c0_val, c1_key, ...
};

enum class Presence : std::uint8_t {
    Always,
    WhenNotEmpty,  // left out when its text is empty
    WhenValid,     // left out when its object text is not a whole object
};

struct Field {
    Key key;
    std::string_view name;
    Kind kind;
    Presence presence = Presence::Always;
    // For OneOf: the texts allowed, separated by '|'; a single text is the one every line has.
    std::string_view allowed = {};
};

inline constexpr std::array<Field, 26> FIELDS{{
    {Key::DbVersion, "db_version", Kind::Text},  // a null version is written as ""
    {Key::Id, "id", Kind::Uuid},
    {Key::UserId, "user_id", Kind::Uuid},
    {Key::Name, "name", Kind::NonEmptyText},
    {Key::Type, "type", Kind::NonEmptyText},
    {Key::CreatedAt, "created_at", Kind::Timestamp},
    {Key::BundleId, "bundle_id", Kind::Text},
    {Key::AppVersion, "app_version", Kind::Text},
    {Key::Locale, "locale", Kind::Text},
    {Key::Connectivity, "connectivity", Kind::OneOf, Presence::Always,
     "Offline|Network|Wifi|unknown"},
    {Key::SessionId, "session_id", Kind::Uuid},
    {Key::SessionLength, "session_length", Kind::Count},
    {Key::SessionCount, "session_count", Kind::Integer},
    {Key::Platform, "platform", Kind::OneOf, Presence::Always, "android"},
    {Key::Device, "device", Kind::Text},
    {Key::OsVersion, "os_version", Kind::Text},
    {Key::DeveloperDeviceId, "developer_device_id", Kind::OneOf, Presence::Always, ""},
    // Written only when their session parameter has a text, so never empty.
    {Key::SegmentUuid, "segment_uuid", Kind::NonEmptyText, Presence::WhenNotEmpty},
    {Key::AbTestUuid, "ab_test_uuid", Kind::NonEmptyText, Presence::WhenNotEmpty},
    {Key::CohortUuid, "cohort_uuid", Kind::NonEmptyText, Presence::WhenNotEmpty},
    {Key::VersionUuid, "version_uuid", Kind::NonEmptyText, Presence::WhenNotEmpty},
    {Key::AdvertisingId, "advertising_id", Kind::Text},
    {Key::LimitAdTracking, "limit_ad_tracking", Kind::Bool},
    {Key::IdfaAuthorizationStatus, "idfa_authorization_status", Kind::OneOf, Presence::Always,
     "Authorized"},
    {Key::Data, "data", Kind::Object, Presence::WhenValid},
    {Key::CustomVariables, "cvars", Kind::CustomVariables, Presence::WhenValid},
}};

constexpr bool InKeyOrder() {
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
        if (static_cast<std::size_t>(FIELDS[i].key) != i) return false;
    }
    return true;
}
static_assert(InKeyOrder(), "FIELDS is indexed by Key");

constexpr const Field& FieldOf(Key key) {
    return FIELDS[static_cast<std::size_t>(key)];
}

// The field with that name, or null for a key that is no part of a line.
constexpr const Field* FindField(std::string_view name) {
    for (const Field& field : FIELDS) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

// A field whose value never changes: the one text it allows.
constexpr bool IsConstant(const Field& field) {
    return field.kind == Kind::OneOf && field.allowed.find('|') == std::string_view::npos;
}

constexpr bool IsString(Kind kind) {
    return kind == Kind::Text || kind == Kind::NonEmptyText || kind == Kind::Uuid ||
           kind == Kind::Timestamp || kind == Kind::OneOf;
}

// The member that names an event for the gateway (it drops a retried event by it): a line
// without it as a string cannot be sent.
inline constexpr Key IDENTITY = Key::Id;

// What the game's own events carry in their data object.
struct DataMember {
    std::string_view eventName;
    std::string_view key;
    Kind kind;  // Text, Integer, Number or Bool
};

inline constexpr std::array<DataMember, 7> GAME_DATA{{
    {"game_start", "level", Kind::Text},
    {"game_start", "game_count", Kind::Integer},
    {"game_start", "best_score", Kind::Number},
    {"game_finish", "level", Kind::Text},
    {"game_finish", "game_count", Kind::Integer},
    {"game_finish", "status", Kind::Bool},
    {"game_finish", "score", Kind::Number},
}};

}  // namespace tether::lineformat

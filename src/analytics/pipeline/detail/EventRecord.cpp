/*
 * Packs an event request, or the fields shared by later events, into a flat byte record and
 * unpacks it again. The writers append to the caller's string, and a Reader takes the fields back
 * by position, because the bytes carry no names and no padding: each write needs a read of the
 * same type at the same place. A dictionary is stored as a block with its length in front, so it
 * can be handed on as a view and turned into JSON later, either into a scratch text or by a
 * function given to the line.
 */
#include "analytics/pipeline/detail/EventRecord.h"

#include <cstring>
#include <type_traits>

#include "analytics/events/EventName.h"
#include "analytics/events/detail/JsonText.h"

namespace tether::detail {

namespace {

// Written as one byte ahead of each data block; ReadBlock chooses what to read next by it.
enum class Block : std::uint8_t { None = 0, Dictionary = 1, Text = 2 };

// Appends the value's bytes in machine order. The argument's type sets the width, so Reader::Get
// must name the same type: a field written as four bytes and read as eight shifts everything after
// it.
template <typename T>
void Put(std::string& out, T value) {
    // A std::string let through here would store its internal pointers instead of its characters.
    static_assert(std::is_trivially_copyable_v<T>);
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// Four bytes of length, then the characters as they are: "abc" takes 7 bytes. With the length
// known, zero bytes inside a text survive.
void PutText(std::string& out, std::string_view text) {
    Put(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

// The flag byte keeps a missing text apart from an empty one: missing is the single byte 0, empty
// is 1 followed by a zero length.
void PutOptionalText(std::string& out, const std::optional<std::string_view>& text) {
    Put(out, static_cast<std::uint8_t>(text ? 1 : 0));
    if (text) PutText(out, *text);
}

void PutDictionary(std::string& out, const AnalyticsDictionary& values) {
    Put(out, static_cast<std::uint32_t>(values.Size()));
    for (const auto& [key, value] : values) {
        PutText(out, key);
        // The variant's index is the type tag, so the case numbers in ReadValue must change
        // together with the order of the variant's alternatives.
        Put(out, static_cast<std::uint8_t>(value.index()));
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // Text needs its length, a number or bool goes in raw at its own width, and an
                // empty value is its tag alone.
                if constexpr (std::is_same_v<T, std::string>) {
                    PutText(out, v);
                } else if constexpr (!std::is_same_v<T, std::monostate>) {
                    Put(out, v);
                }
            },
            value);
    }
}

// The dictionary wins if both forms are given; with neither, the block is just its tag.
void PutBlock(std::string& out, const AnalyticsDictionary* values,
              const std::optional<std::string_view>& json) {
    if (values) {
        // Its length first, so that a reader can keep the dictionary for later without going
        // through it.
        Put(out, Block::Dictionary);
        // An offset, not a pointer, because the string may move its buffer while the dictionary is
        // appended.
        std::size_t lengthAt = out.size();
        Put(out, std::uint32_t{0});
        PutDictionary(out, *values);
        // Counts only what follows the length field. For an empty dictionary with lengthAt 10, the
        // size is now 18, and 18 - 10 - 4 gives 4, the bytes of its entry count.
        auto length = static_cast<std::uint32_t>(out.size() - lengthAt - sizeof(std::uint32_t));
        std::memcpy(out.data() + lengthAt, &length, sizeof length);
    } else if (json) {
        Put(out, Block::Text);
        PutText(out, *json);
    } else {
        Put(out, Block::None);
    }
}

// A cursor over bytes it does not own: the texts it returns are views that last only as long as
// those bytes. It expects a whole record or dictionary, read in the order it was written.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : _bytes(bytes) {}

    template <typename T>
    T Get() {
        T value;
        // Copied out rather than read through a cast pointer, since a field can start at an offset
        // that is not aligned for T.
        std::memcpy(&value, _bytes.data() + _at, sizeof(T));
        _at += sizeof(T);
        return value;
    }
    std::string_view Text() {
        auto size = Get<std::uint32_t>();
        std::string_view text = _bytes.substr(_at, size);
        _at += size;
        return text;
    }
    std::optional<std::string_view> OptionalText() {
        if (Get<std::uint8_t>() == 0) return std::nullopt;
        return Text();
    }

  private:
    std::string_view _bytes;
    std::size_t _at = 0;
};

// One dictionary value, handed to fn as the alternative it was stored as.
template <typename Fn>
void ReadValue(Reader& in, Fn&& fn) {
    // The tags are the variant indexes PutDictionary wrote; every tag above 5 is read as text.
    switch (in.Get<std::uint8_t>()) {
        case 0:
            fn(std::monostate{});
            return;
        case 1:
            fn(in.Get<bool>());
            return;
        case 2:
            fn(in.Get<std::int32_t>());
            return;
        case 3:
            fn(in.Get<std::int64_t>());
            return;
        case 4:
            fn(in.Get<float>());
            return;
        case 5:
            fn(in.Get<double>());
            return;
        default:
            fn(in.Text());
            return;
    }
}

// The value as a dictionary writes it: as ConvertDictionaryToJson does.
template <typename T>
void WriteValue(JsonWriter& out, const T& v) {
    if constexpr (std::is_same_v<T, std::monostate>) {
        // A value that holds nothing becomes an empty JSON string, not null.
        out.Put("\"\"");
    } else if constexpr (std::is_same_v<T, std::string_view>) {
        out.JsonString(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        out.Put(v ? "true" : "false");
    } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) {
        out.Number(static_cast<std::int64_t>(v));
    } else {
        out.Number(v);
    }
}

// The value's text (as ValueText gives it) as a JSON string: a custom variable is always one.
template <typename T>
void WriteValueAsText(JsonWriter& out, const T& v) {
    // These two are handled apart because they bring their own quotes; the branch below would
    // quote them twice.
    if constexpr (std::is_same_v<T, std::monostate>) {
        out.Put("\"\"");
    } else if constexpr (std::is_same_v<T, std::string_view>) {
        out.JsonString(v);
    } else {
        // The text of a bool or a number has nothing to escape.
        out.Put('"');
        // The number 5 comes out as "5" and true as "true", quotes included.
        WriteValue(out, v);
        out.Put('"');
    }
}

void RenderDictionary(Reader& in, JsonWriter& out) {
    auto count = in.Get<std::uint32_t>();
    out.Put('{');
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i > 0) out.Put(',');
        out.JsonString(in.Text());
        out.Put(':');
        ReadValue(in, [&](const auto& v) { WriteValue(out, v); });
    }
    out.Put('}');
}

// Numbers the entries from 0 in stored order: a single entry level = 3 gives
// {"c0_key":"level","c0_val":"3"}.
void RenderCustomVariables(Reader& in, JsonWriter& out) {
    auto count = in.Get<std::uint32_t>();
    out.Put('{');
    for (std::uint32_t i = 0; i < count; ++i) {
        out.Put(i > 0 ? ",\"c" : "\"c");
        out.Number(std::int64_t{i});
        out.Put("_key\":");
        out.JsonString(in.Text());
        out.Put(",\"c");
        out.Number(std::int64_t{i});
        out.Put("_val\":");
        ReadValue(in, [&](const auto& v) { WriteValueAsText(out, v); });
    }
    out.Put('}');
}

// A block's text, or, for a dictionary, its bytes in `dictionary`.
std::optional<std::string_view> ReadBlock(Reader& in, std::optional<std::string_view>& dictionary) {
    switch (in.Get<Block>()) {
        case Block::None:
            return std::nullopt;
        case Block::Text:
            return in.Text();
        case Block::Dictionary:
            break;
    }
    // The block's length sits where a text's would, so Text steps over the whole dictionary and
    // leaves the reader at the next field.
    dictionary = in.Text();
    return std::nullopt;
}

// Starts at the dictionary's entry count, without block tag or length. The signature is shared
// with WriteCustomVariables so that Rendered and LineObjects can take either.
void WriteDictionary(JsonWriter& out, std::string_view dictionary) {
    Reader in(dictionary);
    RenderDictionary(in, out);
}

void WriteCustomVariables(JsonWriter& out, std::string_view dictionary) {
    Reader in(dictionary);
    RenderCustomVariables(in, out);
}

// The result is a view into scratch, so it holds only until scratch is next changed.
std::string_view Rendered(std::string_view dictionary, std::string& scratch,
                          void (*write)(JsonWriter&, std::string_view)) {
    scratch.clear();
    JsonWriter out(scratch);
    write(out, dictionary);
    out.Finish();
    return scratch;
}

}  // namespace

// The order of these calls is the record's format; the one-argument ReadRequestRecord has to
// follow it field by field.
void AppendRequestRecord(std::string& out, const EventRequestValues& values) {
    Put(out, RecordKind::Request);
    PutText(out, values.name);
    PutOptionalText(out, values.type);
    // The raw tick count, read back as WallTime::rep and put into WallTime::duration, so no
    // precision is lost to a unit conversion.
    Put(out, values.moment.createdAt.time_since_epoch().count());
    Put(out, values.moment.reachability);
    PutText(out, values.moment.sessionId);
    Put(out, values.moment.sessionLength);
    Put(out, values.moment.sessionCount);
    PutBlock(out, values.data, values.dataJson);
    PutBlock(out, values.customVariables, values.customVariablesJson);
}

void AppendFixedFieldsRecord(std::string& out, const EventFixedFields& fields) {
    Put(out, RecordKind::FixedFields);
    PutOptionalText(
        out, fields.dbVersion ? std::optional<std::string_view>(*fields.dbVersion) : std::nullopt);
    // ReadFixedFieldsRecord must list these in the same order. They all have one type, so a swap
    // in one list would compile and silently exchange two fields.
    for (const std::string* text :
         {&fields.userId, &fields.bundleId, &fields.appVersion, &fields.locale, &fields.device,
          &fields.osVersion, &fields.segmentUuid, &fields.abTestUuid, &fields.cohortUuid,
          &fields.versionUuid, &fields.advertisingId}) {
        PutText(out, *text);
    }
    Put(out, fields.limitAdTracking);
}

// Looks at the leading kind byte without consuming it; the record must not be empty.
RecordKind ReadKind(std::string_view record) {
    return static_cast<RecordKind>(record.front());
}

// The two scratch texts must be different strings: rendering the second clears its scratch, which
// would spoil the view of the first.
RequestRecord ReadRequestRecord(std::string_view record, std::string& dataScratch,
                                std::string& customVariablesScratch) {
    RequestRecord request = ReadRequestRecord(record);
    if (request.dataDictionary) {
        request.dataJson = Rendered(*request.dataDictionary, dataScratch, WriteDictionary);
        // Once rendered, the dictionary exists only as dataJson, so LineObjects will not offer it
        // a second time.
        request.dataDictionary.reset();
    }
    if (request.customVariablesDictionary) {
        request.customVariablesJson = Rendered(*request.customVariablesDictionary,
                                               customVariablesScratch, WriteCustomVariables);
        request.customVariablesDictionary.reset();
    }
    return request;
}

RequestRecord ReadRequestRecord(std::string_view record) {
    // Skips the kind byte, which the caller has already used to choose this reader.
    Reader in(record.substr(1));
    RequestRecord request;
    request.name = in.Text();
    request.type = in.OptionalText();
    request.moment.createdAt = WallTime(WallTime::duration(in.Get<WallTime::rep>()));
    request.moment.reachability = in.Get<NetworkReachability>();
    request.moment.sessionId = in.Text();
    request.moment.sessionLength = in.Get<std::int32_t>();
    request.moment.sessionCount = in.Get<std::int32_t>();
    // At most one of the two is set: a text is returned, while a dictionary goes to the second
    // argument and leaves dataJson empty.
    request.dataJson = ReadBlock(in, request.dataDictionary);
    request.customVariablesJson = ReadBlock(in, request.customVariablesDictionary);
    return request;
}

// A dictionary still in compact form leaves its JSON value unset here, so after the one-argument
// read LineObjects is needed as well.
EventLineValues LineValues(const RequestRecord& request, std::string_view id) {
    EventLineValues values;
    values.id = id;
    values.name = request.name;
    // Only a missing type is none; an empty one is the caller's choice.
    values.type = request.type ? *request.type : EventTypeForName(request.name);
    values.moment = request.moment;
    values.dataJson = request.dataJson;
    values.customVariablesJson = request.customVariablesJson;
    return values;
}

// Pairs each kept dictionary with the function that renders it. Its bytes lie in the record, which
// must stay unchanged until the line is written.
EventLineObjects LineObjects(const RequestRecord& request) {
    EventLineObjects objects;
    if (request.dataDictionary) objects.data = {WriteDictionary, *request.dataDictionary};
    if (request.customVariablesDictionary) {
        objects.customVariables = {WriteCustomVariables, *request.customVariablesDictionary};
    }
    return objects;
}

// Copies every text into a string of its own, so unlike a RequestRecord the result does not depend
// on the record afterwards.
EventFixedFields ReadFixedFieldsRecord(std::string_view record) {
    Reader in(record.substr(1));
    EventFixedFields fields;
    if (auto dbVersion = in.OptionalText()) fields.dbVersion = std::string(*dbVersion);
    for (std::string* text :
         {&fields.userId, &fields.bundleId, &fields.appVersion, &fields.locale, &fields.device,
          &fields.osVersion, &fields.segmentUuid, &fields.abTestUuid, &fields.cohortUuid,
          &fields.versionUuid, &fields.advertisingId}) {
        *text = std::string(in.Text());
    }
    fields.limitAdTracking = in.Get<bool>();
    return fields;
}

}  // namespace tether::detail

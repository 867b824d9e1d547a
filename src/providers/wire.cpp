/*
 * Converts the gateway's JSON replies into provider records, and a download record back into JSON.
 * Each reader opens its value as a RecordView, then takes fields by position and key; the position
 * matters when the record arrives as an array, so it must follow the gateway's field order. QF_TRY
 * ends a reader at its first fault, so no half-filled record is returned. Listings and stat
 * results share the entry reader, and the fault texts come from one wording object.
 */
#include "providers/wire.h"

#include "common/json_record.h"

#include <cmath>
#include <limits>

namespace qf::providers {

namespace {

using json_record::FieldAt;
using json_record::list_of;
using json_record::read_bool;
using json_record::read_list;
using json_record::read_string;
using json_record::RecordView;
using json_record::ValueAt;

// The gateway's wording: "missing field `uri` in a gateway entry", "invalid type for `size` in a gateway
// entry: string, expected an integer of 0 or more", with the JSON library's type names.
class GatewayWording final : public json_record::Wording {
public:
    Error not_record(Json const& value, std::string_view record) const override
    {
        return Error { std::string("invalid type: ") + value.type_name() + ", expected "
            + std::string(record) };
    }
    Error bad_length(Json const& array, std::string_view record, size_t fields, size_t) const override
    {
        return Error { "invalid length " + std::to_string(array.size()) + ", expected " + std::string(record)
            + " with at most " + std::to_string(fields) + " elements" };
    }
    Error missing(Json const&, std::string_view record, std::string_view key) const override
    {
        return Error { "missing field `" + std::string(key) + "` in " + std::string(record) };
    }
    Error mismatch(Json const& value, FieldAt const& at, std::string_view expected) const override
    {
        // With at.item set, the text points inside the field's value ("in `capabilities` of a
        // backend"); otherwise it blames the field itself ("for `size` in a gateway entry").
        auto place = at.item ? "invalid type in `" + std::string(at.key) + "` of " + std::string(at.record)
                             : "invalid type for `" + std::string(at.key) + "` in " + std::string(at.record);
        return Error { place + ": " + value.type_name() + ", expected " + std::string(expected) };
    }
    Error invalid(Json const&, FieldAt const&, std::string reason) const override
    {
        // The reason is passed on as it stands, so it has to name the field itself if the reader
        // is to know the place.
        return Error { std::move(reason) };
    }
};

GatewayWording const WORDING;

// A gateway record: an object, or an array of at most `fields` values in field order.
Result<RecordView> open(Json const& value, std::string_view name, size_t fields)
{
    // `fields` must be one more than the highest position the reader uses: an entry uses 0 to 8
    // and passes 9. A smaller number would refuse a complete array.
    return RecordView::open(value, name, fields, 0, WORDING);
}

// A field with a second spelling; both in one object is a fault.
Result<Json const*> find_aliased(RecordView const& view, size_t index, char const* key, char const* alias)
{
    auto const* found = view.find(index, key);
    // In array form both spellings look up the same position and give the same pointer, which is
    // no duplicate. Only an object holding both keys gives two different pointers.
    if (auto const* other = view.find(index, alias); other && other != found) {
        if (found)
            return Error { std::string("duplicate field `") + key + "` (also as `" + alias + "`) in "
                + view.name() };
        found = other;
    }
    return found;
}

Result<std::optional<std::string>> optional_string(RecordView const& view, size_t index, std::string_view key)
{
    return view.optional_field(index, key, [](Json const& value, ValueAt const& at) -> Result<std::string> {
        if (!value.is_string())
            return at.mismatch(value, "a string or null");
        return value.get<std::string>();
    });
}

// An integer of 0 or more; absent is 0; a fraction, an exponent, a negative number or null is a fault.
Result<std::uint64_t> size_or_zero(RecordView const& view, size_t index, std::string_view key)
{
    auto read = [](Json const& value, ValueAt const& at) -> Result<std::uint64_t> {
        // The stored kind is tested, not the value: 5 parsed from text is unsigned and passes,
        // while a Json built in code from a signed int 5 is refused.
        if (!value.is_number_unsigned())
            return at.mismatch(value, "an integer of 0 or more");
        return value.get<std::uint64_t>();
    };
    return view.field_or(index, key, read, std::uint64_t { 0 });
}

// A field that may be absent; when present it must be of the kind `is` takes.
template<class Is>
Result<Json const*> present_as(
    RecordView const& view, size_t index, std::string_view key, Is is, char const* expected)
{
    auto const* value = view.find(index, key);
    // An explicit null counts as present and fails the kind test, unlike in optional_string.
    // Absence gives a null pointer, which callers test before use.
    if (value && !(value->*is)())
        return view.at(key).mismatch(*value, expected);
    return value;
}

Result<QueryParam> read_query_param(Json const& value)
{
    auto f = QF_TRY(open(value, "a query parameter", 3));
    QueryParam param;
    param.key = QF_TRY(f.field(0, "key", read_string));
    param.label = QF_TRY(optional_string(f, 1, "label"));
    // A parameter counts as required unless the gateway says otherwise, so the array ["q",
    // "Search"] gives key "q", label "Search" and required true.
    param.required = QF_TRY(f.field_or(2, "required", read_bool, true));
    return param;
}

// The required query of a listing or an entry: absent or null is none.
Result<std::optional<std::vector<QueryParam>>> read_query_params(RecordView const& f, Json const* value)
{
    using List = std::optional<std::vector<QueryParam>>;
    // No value and an empty array stay distinct: the first gives an empty optional, the second an
    // optional holding an empty vector.
    if (!value || value->is_null())
        return List {};
    return List(QF_TRY(
        read_list(*value, f.at("required_query"), read_query_param, "an array of query parameters or null")));
}

} // namespace

std::uint64_t seconds_to_millis(double seconds)
{
    // Written as a negation so that NaN, which fails every comparison, also gives 0 along with
    // zero and negative times.
    if (!(seconds > 0))
        return 0;
    double ms = std::round(seconds * 1000.0);
    // The literal rounds to 2^64 as a double, so this catches every value too large for the cast,
    // infinity included; casting one would be undefined behaviour.
    if (ms >= 18446744073709551615.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ms);
}

Result<ProviderEntry> read_gateway_entry(Json const& value)
{
    auto f = QF_TRY(open(value, "a gateway entry", 9));
    // Looked up before the other fields, so a doubled spelling is reported ahead of a missing name
    // or uri.
    auto const* query = QF_TRY(find_aliased(f, 8, "required_query", "requiredQuery"));
    ProviderEntry entry;
    entry.name = QF_TRY(f.field(0, "name", read_string));
    entry.uri = QF_TRY(f.field(1, "uri", read_string));
    entry.is_dir = QF_TRY(f.field(2, "is_dir", read_bool));
    entry.is_file = QF_TRY(f.field(3, "is_file", read_bool));
    entry.size = QF_TRY(size_or_zero(f, 4, "size"));
    // The gateway sends seconds and the record holds milliseconds: 1.5 becomes 1500. When the
    // field is absent the record's default stays.
    if (auto const* time = QF_TRY(present_as(f, 5, "modified_time", &Json::is_number, "a number")))
        entry.modified_time = seconds_to_millis(time->get<double>());
    entry.local_path = QF_TRY(optional_string(f, 6, "local_path"));
    if (auto const* extra = QF_TRY(present_as(f, 7, "extra", &Json::is_object, "an object")))
        entry.extra = *extra;
    entry.required_query = QF_TRY(read_query_params(f, query));
    return entry;
}

Result<ProviderListing> read_gateway_listing(Json const& value)
{
    auto f = QF_TRY(open(value, "a directory listing", 5));
    auto const* query = QF_TRY(find_aliased(f, 4, "required_query", "requiredQuery"));
    ProviderListing listing;
    listing.uri = QF_TRY(f.field(0, "uri", read_string));
    listing.backend = QF_TRY(f.field(1, "backend", read_string));
    if (auto const* entries = f.find(2, "entries"))
        listing.entries
            = QF_TRY(read_list(*entries, f.at("entries"), read_gateway_entry, "an array of entries"));
    // The gateway's own error text is data here: the Result still succeeds, so callers must check
    // this field as well as the Result.
    listing.error = QF_TRY(optional_string(f, 3, "error"));
    listing.required_query = QF_TRY(read_query_params(f, query));
    return listing;
}

// Neither field is demanded: an empty object reads as a result with no entry and no error, which
// callers must expect.
Result<ProviderStatResult> read_gateway_stat(Json const& value)
{
    auto f = QF_TRY(open(value, "a stat result", 2));
    ProviderStatResult result;
    if (auto const* entry = f.optional(0, "entry"))
        result.entry = QF_TRY(read_gateway_entry(*entry));
    result.error = QF_TRY(optional_string(f, 1, "error"));
    return result;
}

Result<GatewayResolveResult> read_gateway_resolve(Json const& value)
{
    auto f = QF_TRY(open(value, "a resolve result", 5));
    GatewayResolveResult result;
    result.uri = QF_TRY(f.field(0, "uri", read_string));
    result.local_path = QF_TRY(optional_string(f, 1, "local_path"));
    result.action = QF_TRY(optional_string(f, 2, "action"));
    if (auto const* args = QF_TRY(present_as(f, 3, "action_args", &Json::is_object, "an object")))
        result.action_args = *args;
    result.error = QF_TRY(optional_string(f, 4, "error"));
    return result;
}

Result<GatewayDownloadWire> read_gateway_download(Json const& value)
{
    auto f = QF_TRY(open(value, "a download result", 8));
    GatewayDownloadWire wire;
    wire.uri = QF_TRY(f.field(0, "uri", read_string));
    wire.local_path = QF_TRY(optional_string(f, 1, "local_path"));
    wire.backend = QF_TRY(optional_string(f, 2, "backend"));
    wire.size = QF_TRY(size_or_zero(f, 3, "size"));
    // Success must be stated: a reply holding only a uri reads as ok false, size 0 and not
    // truncated.
    wire.ok = QF_TRY(f.field_or(4, "ok", read_bool, false));
    wire.truncated = QF_TRY(f.field_or(5, "truncated", read_bool, false));
    wire.action = QF_TRY(optional_string(f, 6, "action"));
    wire.error = QF_TRY(optional_string(f, 7, "error"));
    return wire;
}

namespace {

Result<GatewayBackendInfo> read_gateway_backend(Json const& value)
{
    auto f = QF_TRY(open(value, "a backend", 6));
    GatewayBackendInfo info;
    info.id = QF_TRY(f.field(0, "id", read_string));
    info.name = QF_TRY(f.field(1, "name", read_string));
    info.description = QF_TRY(f.field(2, "description", read_string));
    info.healthy = QF_TRY(f.field(3, "healthy", read_bool));
    info.detail = QF_TRY(optional_string(f, 4, "detail"));
    // The capability list may be left out, unlike the id, name, description and health flag, whose
    // absence fails the whole reply.
    if (auto const* caps = f.find(5, "capabilities"))
        info.capabilities
            = QF_TRY(read_list(*caps, f.at("capabilities"), read_string, "an array of strings"));
    return info;
}

} // namespace

Result<std::vector<GatewayBackendInfo>> read_gateway_backends(Json const& value)
{
    // The list must sit under "backends" or be the single element of an outer array. A bare array
    // of two backends is refused as too long.
    auto top = QF_TRY(open(value, "a backends reply", 1));
    return top.field(0, "backends", list_of(read_gateway_backend, "an array of backends"));
}

Json download_wire_json(GatewayDownloadWire const& wire)
{
    // Absent texts are written as null rather than dropped, so the output has the same eight keys
    // for every download.
    auto text = [](std::optional<std::string> const& v) { return v ? Json(*v) : Json(nullptr); };
    Json out = Json::object();
    out["uri"] = wire.uri;
    // Spelled "localPath" here but read as "local_path" above, so this output is not input for
    // read_gateway_download: the path would be lost.
    out["localPath"] = text(wire.local_path);
    out["backend"] = text(wire.backend);
    out["size"] = wire.size;
    out["ok"] = wire.ok;
    out["truncated"] = wire.truncated;
    out["action"] = text(wire.action);
    out["error"] = text(wire.error);
    return out;
}

} // namespace qf::providers

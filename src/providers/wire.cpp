#include "providers/wire.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace qf::providers {

namespace {

// The fields of one record, looked up by name in an object or by position in an array. A field may
// have a second spelling (both in one object is a fault).
class Fields {
public:
    struct Spec {
        char const* name;
        char const* alias { nullptr };
    };

    static Result<Fields> of(Json const& value, std::initializer_list<Spec> specs, char const* what)
    {
        Fields fields;
        fields.m_what = what;
        if (value.is_object()) {
            for (auto const& spec : specs) {
                Json const* found = nullptr;
                if (auto it = value.find(spec.name); it != value.end())
                    found = &*it;
                if (spec.alias) {
                    if (auto it = value.find(spec.alias); it != value.end()) {
                        if (found)
                            return Error { std::string("duplicate field `") + spec.name + "` (also as `"
                                + spec.alias + "`) in " + what };
                        found = &*it;
                    }
                }
                fields.m_values.push_back(found);
                fields.m_names.push_back(spec.name);
            }
            return fields;
        }
        if (value.is_array()) {
            if (value.size() > specs.size())
                return Error { std::string("invalid length ") + std::to_string(value.size()) + ", expected "
                    + what + " with at most " + std::to_string(specs.size()) + " elements" };
            size_t i = 0;
            for (auto const& spec : specs) {
                fields.m_values.push_back(i < value.size() ? &value[i] : nullptr);
                fields.m_names.push_back(spec.name);
                ++i;
            }
            return fields;
        }
        return Error { std::string("invalid type: ") + value.type_name() + ", expected " + what };
    }

    Json const* at(size_t i) const { return m_values[i]; }

    Error missing(size_t i) const { return Error { "missing field `" + m_names[i] + "` in " + m_what }; }
    Error wrong(size_t i, char const* expected) const
    {
        return Error { "invalid type for `" + m_names[i] + "` in " + m_what + ": " + m_values[i]->type_name()
            + ", expected " + expected };
    }

    Result<std::string> required_string(size_t i) const
    {
        if (!at(i))
            return missing(i);
        if (!at(i)->is_string())
            return wrong(i, "a string");
        return at(i)->get<std::string>();
    }
    Result<std::optional<std::string>> optional_string(size_t i) const
    {
        if (!at(i) || at(i)->is_null())
            return std::optional<std::string> {};
        if (!at(i)->is_string())
            return wrong(i, "a string or null");
        return std::optional<std::string>(at(i)->get<std::string>());
    }
    Result<bool> required_bool(size_t i) const
    {
        if (!at(i))
            return missing(i);
        if (!at(i)->is_boolean())
            return wrong(i, "a boolean");
        return at(i)->get<bool>();
    }
    Result<bool> bool_or(size_t i, bool fallback) const
    {
        if (!at(i))
            return fallback;
        if (!at(i)->is_boolean())
            return wrong(i, "a boolean");
        return at(i)->get<bool>();
    }
    // An integer of 0 or more; a fraction, an exponent, a negative number or null is a fault.
    Result<std::uint64_t> size_or_zero(size_t i) const
    {
        if (!at(i))
            return std::uint64_t { 0 };
        if (!at(i)->is_number_unsigned())
            return wrong(i, "an integer of 0 or more");
        return at(i)->get<std::uint64_t>();
    }

private:
    std::vector<Json const*> m_values;
    std::vector<std::string> m_names;
    std::string m_what;
};

Result<QueryParam> read_query_param(Json const& value)
{
    auto f = QF_TRY(Fields::of(value, { { "key" }, { "label" }, { "required" } }, "a query parameter"));
    QueryParam param;
    param.key = QF_TRY(f.required_string(0));
    param.label = QF_TRY(f.optional_string(1));
    param.required = QF_TRY(f.bool_or(2, true));
    return param;
}

Result<std::optional<std::vector<QueryParam>>> read_query_params(Fields const& f, size_t i)
{
    using List = std::optional<std::vector<QueryParam>>;
    auto const* value = f.at(i);
    if (!value || value->is_null())
        return List {};
    if (!value->is_array())
        return f.wrong(i, "an array of query parameters or null");
    std::vector<QueryParam> params;
    for (auto const& item : *value)
        params.push_back(QF_TRY(read_query_param(item)));
    return List(std::move(params));
}

} // namespace

std::uint64_t seconds_to_millis(double seconds)
{
    if (!(seconds > 0))
        return 0;
    double ms = std::round(seconds * 1000.0);
    if (ms >= 18446744073709551615.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ms);
}

Result<ProviderEntry> read_gateway_entry(Json const& value)
{
    auto f = QF_TRY(Fields::of(value,
        { { "name" }, { "uri" }, { "is_dir" }, { "is_file" }, { "size" }, { "modified_time" },
            { "local_path" }, { "extra" }, { "required_query", "requiredQuery" } },
        "a gateway entry"));
    ProviderEntry entry;
    entry.name = QF_TRY(f.required_string(0));
    entry.uri = QF_TRY(f.required_string(1));
    entry.is_dir = QF_TRY(f.required_bool(2));
    entry.is_file = QF_TRY(f.required_bool(3));
    entry.size = QF_TRY(f.size_or_zero(4));
    if (auto const* time = f.at(5)) {
        if (!time->is_number())
            return f.wrong(5, "a number");
        entry.modified_time = seconds_to_millis(time->get<double>());
    }
    entry.local_path = QF_TRY(f.optional_string(6));
    if (auto const* extra = f.at(7)) {
        if (!extra->is_object())
            return f.wrong(7, "an object");
        entry.extra = *extra;
    }
    entry.required_query = QF_TRY(read_query_params(f, 8));
    return entry;
}

Result<ProviderListing> read_gateway_listing(Json const& value)
{
    auto f = QF_TRY(Fields::of(value,
        { { "uri" }, { "backend" }, { "entries" }, { "error" }, { "required_query", "requiredQuery" } },
        "a directory listing"));
    ProviderListing listing;
    listing.uri = QF_TRY(f.required_string(0));
    listing.backend = QF_TRY(f.required_string(1));
    if (auto const* entries = f.at(2)) {
        if (!entries->is_array())
            return f.wrong(2, "an array of entries");
        listing.entries.reserve(entries->size());
        for (auto const& item : *entries)
            listing.entries.push_back(QF_TRY(read_gateway_entry(item)));
    }
    listing.error = QF_TRY(f.optional_string(3));
    listing.required_query = QF_TRY(read_query_params(f, 4));
    return listing;
}

Result<ProviderStatResult> read_gateway_stat(Json const& value)
{
    auto f = QF_TRY(Fields::of(value, { { "entry" }, { "error" } }, "a stat result"));
    ProviderStatResult result;
    if (auto const* entry = f.at(0); entry && !entry->is_null())
        result.entry = QF_TRY(read_gateway_entry(*entry));
    result.error = QF_TRY(f.optional_string(1));
    return result;
}

Result<GatewayResolveResult> read_gateway_resolve(Json const& value)
{
    auto f = QF_TRY(Fields::of(value,
        { { "uri" }, { "local_path" }, { "action" }, { "action_args" }, { "error" } }, "a resolve result"));
    GatewayResolveResult result;
    result.uri = QF_TRY(f.required_string(0));
    result.local_path = QF_TRY(f.optional_string(1));
    result.action = QF_TRY(f.optional_string(2));
    if (auto const* args = f.at(3)) {
        if (!args->is_object())
            return f.wrong(3, "an object");
        result.action_args = *args;
    }
    result.error = QF_TRY(f.optional_string(4));
    return result;
}

Result<GatewayDownloadWire> read_gateway_download(Json const& value)
{
    auto f = QF_TRY(Fields::of(value,
        { { "uri" }, { "local_path" }, { "backend" }, { "size" }, { "ok" }, { "truncated" }, { "action" },
            { "error" } },
        "a download result"));
    GatewayDownloadWire wire;
    wire.uri = QF_TRY(f.required_string(0));
    wire.local_path = QF_TRY(f.optional_string(1));
    wire.backend = QF_TRY(f.optional_string(2));
    wire.size = QF_TRY(f.size_or_zero(3));
    wire.ok = QF_TRY(f.bool_or(4, false));
    wire.truncated = QF_TRY(f.bool_or(5, false));
    wire.action = QF_TRY(f.optional_string(6));
    wire.error = QF_TRY(f.optional_string(7));
    return wire;
}

Result<std::vector<GatewayBackendInfo>> read_gateway_backends(Json const& value)
{
    auto top = QF_TRY(Fields::of(value, { { "backends" } }, "a backends reply"));
    auto const* list = top.at(0);
    if (!list)
        return top.missing(0);
    if (!list->is_array())
        return top.wrong(0, "an array of backends");
    std::vector<GatewayBackendInfo> out;
    for (auto const& item : *list) {
        auto f = QF_TRY(Fields::of(item,
            { { "id" }, { "name" }, { "description" }, { "healthy" }, { "detail" }, { "capabilities" } },
            "a backend"));
        GatewayBackendInfo info;
        info.id = QF_TRY(f.required_string(0));
        info.name = QF_TRY(f.required_string(1));
        info.description = QF_TRY(f.required_string(2));
        info.healthy = QF_TRY(f.required_bool(3));
        info.detail = QF_TRY(f.optional_string(4));
        if (auto const* caps = f.at(5)) {
            if (!caps->is_array())
                return f.wrong(5, "an array of strings");
            for (auto const& cap : *caps) {
                if (!cap.is_string())
                    return Error { std::string("invalid type in `capabilities` of a backend: ")
                        + cap.type_name() + ", expected a string" };
                info.capabilities.push_back(cap.get<std::string>());
            }
        }
        out.push_back(std::move(info));
    }
    return out;
}

Json download_wire_json(GatewayDownloadWire const& wire)
{
    auto text = [](std::optional<std::string> const& v) { return v ? Json(*v) : Json(nullptr); };
    Json out = Json::object();
    out["uri"] = wire.uri;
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

/*
 * Turns provider records into the JSON the commands answer with, by two routes. Most functions
 * build a Json value tree, while provider_listing_text writes a listing straight into a byte
 * buffer through JsonTextWriter. The two routes have to agree on keys, key order and null
 * handling, so a field added to provider_entry_json, provider_listing_json or query_params_json
 * must be added to its writing counterpart at the same place. Nothing here keeps state between
 * calls.
 */
#include "providers/records.h"

#include "common/json_text.h"
#include "ipc/answers.h"

namespace qf::providers {

// These words end up in BackendInfo::capabilities, where the preload looks for "list", so changing
// one changes which backends are preloaded. A value outside the enumerators gives an empty string.
std::string capability_name(ProviderCapability capability)
{
    switch (capability) {
    case ProviderCapability::List:
        return "list";
    case ProviderCapability::Stat:
        return "stat";
    case ProviderCapability::Resolve:
        return "resolve";
    }
    return "";
}

// Leaves healthy at false and detail unset, so a provider that returns this unchanged reports
// itself as unhealthy.
BackendInfo Provider::builtin_info() const
{
    BackendInfo info;
    info.id = id();
    info.name = name();
    info.description = description();
    for (auto capability : capabilities())
        info.capabilities.push_back(capability_name(capability));
    info.source = "builtin";
    return info;
}

// An empty vector gives [], which is different from an unset required_query: for that the callers
// leave the whole key out.
Json query_params_json(std::vector<QueryParam> const& params)
{
    Json out = Json::array();
    for (auto const& param : params) {
        Json item = Json::object();
        item["key"] = param.key;
        // A missing label drops the key instead of writing null; write_query_params follows the
        // same rule.
        if (param.label)
            item["label"] = *param.label;
        item["required"] = param.required;
        out.push_back(std::move(item));
    }
    return out;
}

Json provider_entry_json(ProviderEntry const& entry)
{
    Json out = Json::object();
    out["name"] = entry.name;
    out["uri"] = entry.uri;
    out["isDir"] = entry.is_dir;
    out["isFile"] = entry.is_file;
    out["size"] = entry.size;
    out["modifiedTime"] = entry.modified_time;
    out["localPath"] = ipc::optional_json(entry.local_path);
    // A value that is not an object, such as null, is replaced by {} so that a reader can look up
    // members without checking the type first.
    out["extra"] = entry.extra.is_object() ? entry.extra : Json::object();
    if (entry.required_query)
        out["requiredQuery"] = query_params_json(*entry.required_query);
    return out;
}

Json provider_listing_json(ProviderListing const& listing)
{
    Json out = Json::object();
    out["uri"] = listing.uri;
    out["backend"] = listing.backend;
    out["entries"] = ipc::list_json(listing.entries, provider_entry_json);
    out["error"] = ipc::optional_json(listing.error);
    // Present only when the listing itself asks for query parameters; each entry may carry its own
    // requiredQuery besides.
    if (listing.required_query)
        out["requiredQuery"] = query_params_json(*listing.required_query);
    return out;
}

Json stat_result_json(ProviderStatResult const& result)
{
    Json out = Json::object();
    // Both arms have to be Json, and Json(nullptr) is the JSON null, so a stat without an entry
    // still has the "entry" key.
    out["entry"] = result.entry ? provider_entry_json(*result.entry) : Json(nullptr);
    out["error"] = ipc::optional_json(result.error);
    return out;
}

Json resolve_result_json(GatewayResolveResult const& result)
{
    Json out = Json::object();
    out["uri"] = result.uri;
    out["localPath"] = ipc::optional_json(result.local_path);
    out["action"] = ipc::optional_json(result.action);
    out["actionArgs"] = result.action_args.is_object() ? result.action_args : Json::object();
    out["error"] = ipc::optional_json(result.error);
    return out;
}

Json backend_info_json(BackendInfo const& info)
{
    Json out = Json::object();
    out["id"] = info.id;
    out["name"] = info.name;
    out["description"] = info.description;
    out["healthy"] = info.healthy;
    out["capabilities"] = info.capabilities;
    out["detail"] = ipc::optional_json(info.detail);
    out["interfaceOnly"] = info.interface_only;
    // Unlike detail, an unknown source leaves its key out instead of giving null.
    if (info.source)
        out["source"] = *info.source;
    return out;
}

namespace {

// The writing counterpart of ipc::optional_json: absent text becomes null and the key before it
// stays.
void write_optional_text(JsonTextWriter& out, std::optional<std::string> const& text)
{
    if (text)
        out.string(*text);
    else
        out.null();
}

// Any value as compact JSON text, as dump_compact writes it. Numbers other than unsigned integers go
// through dump_compact, whose float formatting the text has to match.
void write_value(JsonTextWriter& out, Json const& value)
{
    // Objects and arrays recurse, so the call depth follows the nesting of the value.
    switch (value.type()) {
    case Json::value_t::object:
        out.begin_object();
        for (auto const& member : value.items()) {
            out.key(member.key());
            write_value(out, member.value());
        }
        out.end_object();
        break;
    case Json::value_t::array:
        out.begin_array();
        for (auto const& item : value)
            write_value(out, item);
        out.end_array();
        break;
    case Json::value_t::string:
        out.string(value.get_ref<std::string const&>());
        break;
    case Json::value_t::boolean:
        out.boolean(value.get<bool>());
        break;
    case Json::value_t::number_unsigned:
        out.number(value.get<std::uint64_t>());
        break;
    case Json::value_t::null:
        out.null();
        break;
    default:
        // Negative integers and floating point numbers arrive here, for example -3 or 0.5, and
        // their finished text is inserted as it is.
        out.value_text(dump_compact(value));
        break;
    }
}

// Keeps the order key, label, required of query_params_json.
void write_query_params(JsonTextWriter& out, std::vector<QueryParam> const& params)
{
    out.begin_array();
    for (auto const& param : params) {
        out.begin_object();
        out.key("key");
        out.string(param.key);
        if (param.label) {
            out.key("label");
            out.string(*param.label);
        }
        out.key("required");
        out.boolean(param.required);
        out.end_object();
    }
    out.end_array();
}

// Mirrors provider_entry_json key by key; the order of these calls is the order in the text.
void write_entry(JsonTextWriter& out, ProviderEntry const& entry)
{
    out.begin_object();
    out.key("name");
    out.string(entry.name);
    out.key("uri");
    out.string(entry.uri);
    out.key("isDir");
    out.boolean(entry.is_dir);
    out.key("isFile");
    out.boolean(entry.is_file);
    out.key("size");
    out.number(entry.size);
    out.key("modifiedTime");
    out.number(entry.modified_time);
    out.key("localPath");
    write_optional_text(out, entry.local_path);
    out.key("extra");
    // The same replacement of a non-object by {} as in provider_entry_json, needed for the two
    // forms to match.
    if (entry.extra.is_object()) {
        write_value(out, entry.extra);
    } else {
        out.begin_object();
        out.end_object();
    }
    if (entry.required_query) {
        out.key("requiredQuery");
        write_query_params(out, *entry.required_query);
    }
    out.end_object();
}

} // namespace

std::vector<std::uint8_t> provider_listing_text(ProviderListing const& listing)
{
    // Reserved from the rows' sizes, so the text is not moved while it grows.
    size_t estimate = 128 + 2 * (listing.uri.size() + listing.backend.size());
    // A row with a 5-byte name and a 20-byte uri counts 160 + 2 * 25 = 210 bytes. The doubling
    // leaves room for escapes and for the name recurring inside other fields. The sum is an
    // estimate and not a limit: extra and local_path are not measured.
    for (auto const& entry : listing.entries)
        estimate += 160 + 2 * (entry.name.size() + entry.uri.size());
    std::vector<std::uint8_t> text;
    text.reserve(estimate);
    JsonTextWriter out(text);
    out.begin_object();
    out.key("uri");
    out.string(listing.uri);
    out.key("backend");
    out.string(listing.backend);
    out.key("entries");
    out.begin_array();
    for (auto const& entry : listing.entries)
        write_entry(out, entry);
    out.end_array();
    out.key("error");
    write_optional_text(out, listing.error);
    // Comes after "error", as in provider_listing_json, and is left out when unset.
    if (listing.required_query) {
        out.key("requiredQuery");
        write_query_params(out, *listing.required_query);
    }
    out.end_object();
    return text;
}

} // namespace qf::providers

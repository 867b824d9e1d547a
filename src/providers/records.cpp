#include "providers/records.h"

namespace qf::providers {

namespace {

Json optional_text(std::optional<std::string> const& text) { return text ? Json(*text) : Json(nullptr); }

} // namespace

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

Json query_params_json(std::vector<QueryParam> const& params)
{
    Json out = Json::array();
    for (auto const& param : params) {
        Json item = Json::object();
        item["key"] = param.key;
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
    out["localPath"] = optional_text(entry.local_path);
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
    Json entries = Json::array();
    for (auto const& entry : listing.entries)
        entries.push_back(provider_entry_json(entry));
    out["entries"] = std::move(entries);
    out["error"] = optional_text(listing.error);
    if (listing.required_query)
        out["requiredQuery"] = query_params_json(*listing.required_query);
    return out;
}

Json stat_result_json(ProviderStatResult const& result)
{
    Json out = Json::object();
    out["entry"] = result.entry ? provider_entry_json(*result.entry) : Json(nullptr);
    out["error"] = optional_text(result.error);
    return out;
}

Json resolve_result_json(GatewayResolveResult const& result)
{
    Json out = Json::object();
    out["uri"] = result.uri;
    out["localPath"] = optional_text(result.local_path);
    out["action"] = optional_text(result.action);
    out["actionArgs"] = result.action_args.is_object() ? result.action_args : Json::object();
    out["error"] = optional_text(result.error);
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
    out["detail"] = optional_text(info.detail);
    out["interfaceOnly"] = info.interface_only;
    if (info.source)
        out["source"] = *info.source;
    return out;
}

} // namespace qf::providers

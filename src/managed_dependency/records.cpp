#include "managed_dependency/records.h"

#include "common/file_io.h"
#include "common/json_full.h"
#include "common/text.h"

#include <algorithm>
#include <system_error>

namespace qf::managed_dependency {

namespace {

bool is_safe_id(std::string const& id)
{
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos
        && id.find('\0') == std::string::npos;
}

// A record file: nullopt when missing, an error naming the file when unreadable or not JSON.
Result<std::optional<Json>> read_record_file(std::filesystem::path const& path)
{
    auto text = QF_TRY(read_file_if_exists(path));
    if (!text)
        return std::optional<Json> {};
    auto value = parse_json(*text);
    if (!value)
        return Error { "Failed to parse " + path.string() + ": not valid JSON" };
    return std::optional<Json> { std::move(*value) };
}

} // namespace

std::filesystem::path records_dir(std::filesystem::path const& config_dir)
{
    return config_dir / "managed-dependencies";
}

Json record_to_json(ManagedDependencyRecord const& record)
{
    Json value = Json::object();
    value["id"] = record.id;
    value["packId"] = record.pack_id;
    value["mode"] = record.mode;
    value["baseUrl"] = record.base_url;
    if (record.spawned_pid)
        value["spawnedPid"] = *record.spawned_pid;
    value["health"] = record.health;
    if (record.extra.is_object()) {
        for (auto const& [key, member] : record.extra.items())
            value[key] = member;
    }
    return value;
}

Result<ManagedDependencyRecord> record_from_json(Json const& value)
{
    if (!value.is_object())
        return Error { "managed_dependency record: not an object" };
    ManagedDependencyRecord record;
    record.extra = Json::object();
    auto text = [&](char const* key, std::string& out, bool required) -> Result<void> {
        auto it = value.find(key);
        if (it == value.end() || it->is_null()) {
            if (required)
                return Error { std::string("managed_dependency record: missing field `") + key + "`" };
            return {};
        }
        if (!it->is_string())
            return Error { std::string("managed_dependency record: `") + key + "` is not a string" };
        out = it->get<std::string>();
        return {};
    };
    QF_TRY(text("id", record.id, true));
    QF_TRY(text("packId", record.pack_id, false));
    QF_TRY(text("mode", record.mode, false));
    QF_TRY(text("baseUrl", record.base_url, false));
    QF_TRY(text("health", record.health, false));
    if (record.mode.empty())
        record.mode = "config";
    if (record.health.empty())
        record.health = "unknown";
    if (auto it = value.find("spawnedPid"); it != value.end() && !it->is_null()) {
        if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 0xFFFFFFFFULL)
            return Error { "managed_dependency record: `spawnedPid` is not an unsigned 32-bit number" };
        record.spawned_pid = static_cast<std::uint32_t>(it->get<std::uint64_t>());
    }
    for (auto const& [key, member] : value.items()) {
        if (key != "id" && key != "packId" && key != "mode" && key != "baseUrl" && key != "health"
            && key != "spawnedPid")
            record.extra[key] = member;
    }
    return record;
}

Result<std::optional<ManagedDependencyRecord>> load_managed_dependency_record(
    std::filesystem::path const& config_dir, std::string const& id)
{
    if (!is_safe_id(id))
        return Error { "managed_dependency load: invalid id '" + id + "'" };
    auto path = records_dir(config_dir) / (id + ".json");
    auto value = read_record_file(path);
    if (!value)
        return Error { "managed_dependency load: " + value.error().message };
    if (!*value)
        return std::optional<ManagedDependencyRecord> {};
    auto record = record_from_json(**value);
    if (!record)
        return Error { record.error().message + " (" + path_to_utf8(path) + ")" };
    return std::optional<ManagedDependencyRecord> { std::move(*record) };
}

Result<std::vector<ManagedDependencyRecord>> list_managed_dependency_records(
    std::filesystem::path const& config_dir)
{
    std::vector<ManagedDependencyRecord> records;
    auto dir = records_dir(config_dir);
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        return records;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec)
        return Error { "managed_dependency list dir: " + ec.message() };
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            return Error { "managed_dependency list entry: " + ec.message() };
        auto const& path = it->path();
        if (path.extension() != ".json")
            continue;
        auto value = read_record_file(path);
        if (!value)
            return Error { "managed_dependency load: " + value.error().message };
        if (!*value)
            continue; // removed meanwhile
        auto record = record_from_json(**value);
        if (!record)
            return Error { record.error().message + " (" + path_to_utf8(path) + ")" };
        records.push_back(std::move(*record));
    }
    if (ec)
        return Error { "managed_dependency list entry: " + ec.message() };
    std::sort(records.begin(), records.end(), [](auto const& a, auto const& b) { return a.id < b.id; });
    return records;
}

Result<void> save_managed_dependency_record(
    std::filesystem::path const& config_dir, ManagedDependencyRecord const& record)
{
    if (record.id.empty())
        return Error { "managed_dependency save: empty id" };
    if (!is_safe_id(record.id))
        return Error { "managed_dependency save: invalid id '" + record.id + "'" };
    auto saved = write_file_atomic(
        records_dir(config_dir) / (record.id + ".json"), dump_pretty(record_to_json(record)));
    if (!saved)
        return Error { "managed_dependency save: " + saved.error().message };
    return {};
}

} // namespace qf::managed_dependency

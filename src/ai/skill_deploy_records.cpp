/*
 * Stores skill deployment entries as a JSON document and edits them under a store lock. Loading
 * and updating both go through read_records, which turns the text into entries and flags content
 * it cannot fully use. An update then applies drops and additions in memory and hands the result
 * to write_records, which replaces the whole file. The two helpers take no lock themselves, so
 * they must be called from inside with_store_lock.
 */
#include "ai/skill_deploy_records.h"

#include "common/file_io.h"
#include "common/json_full.h"
#include "common/json_store.h"

#include <algorithm>

namespace qf::ai {

namespace fs = std::filesystem;

namespace {

fs::path records_path(fs::path const& config_dir) { return config_dir / SKILL_DEPLOYS_FILE; }

struct ReadRecords {
    std::vector<SkillDeployRecord> records;
    // Set when the text is not the expected document or an entry is malformed; a missing file
    // leaves it false.
    bool damaged { false };
};

Result<ReadRecords> read_records(fs::path const& file)
{
    auto text = QF_TRY(read_file_if_exists(file, "Failed to read skill deployments: "));
    ReadRecords out;
    if (!text)
        return out;
    auto parsed = parse_json(*text);
    if (!parsed || !parsed->is_object() || !parsed->contains("deployments")
        || !(*parsed)["deployments"].is_array()) {
        out.damaged = true;
        return out;
    }
    // Reading stops at the first entry lacking one of the five string fields, and the entries
    // before it stay in the result. If the third of four has no "mode", two records come back with
    // the damaged flag set.
    for (auto const& item : (*parsed)["deployments"]) {
        auto text_of = [&](char const* key) -> std::optional<std::string> {
            if (!item.is_object() || !item.contains(key) || !item[key].is_string())
                return std::nullopt;
            return item[key].get<std::string>();
        };
        auto skill = text_of("skillName");
        auto agent = text_of("agentId");
        auto scope = text_of("scope");
        auto path = text_of("path");
        auto mode = text_of("mode");
        if (!skill || !agent || !scope || !path || !mode) {
            out.damaged = true;
            return out;
        }
        out.records.push_back({ *skill, *agent, *scope, *path, *mode });
    }
    return out;
}

Result<void> write_records(fs::path const& file, std::vector<SkillDeployRecord> const& records)
{
    Json list = Json::array();
    for (auto const& r : records) {
        Json one = Json::object();
        one["skillName"] = r.skill_name;
        one["agentId"] = r.agent_id;
        one["scope"] = r.scope;
        one["path"] = r.path;
        one["mode"] = r.mode;
        list.push_back(std::move(one));
    }
    Json document = Json::object();
    document["deployments"] = std::move(list);
    return replace_file(file, dump_pretty(document) + "\n",
        { .error_prefix = "Failed to write skill deployments: ", .mode = 0600, .keep_mode = true });
}

} // namespace

Result<std::vector<SkillDeployRecord>> load_skill_deploy_records(fs::path const& config_dir)
{
    auto file = records_path(config_dir);
    return with_store_lock(file, [&]() -> Result<std::vector<SkillDeployRecord>> {
        auto read = QF_TRY(read_records(file));
        return std::move(read.records);
    });
}

Result<void> update_skill_deploy_records(fs::path const& config_dir,
    std::vector<SkillDeployRecord> const& add, std::vector<std::string> const& drop_paths)
{
    auto file = records_path(config_dir);
    return with_store_lock(file, [&]() -> Result<void> {
        auto read = QF_TRY(read_records(file));
        if (read.damaged)
            QF_TRY(keep_aside(file));
        auto records = std::move(read.records);
        auto before = records;
        // Drops run before additions, so a path given in both lists ends up with the added entry,
        // at the end of the list. Paths are compared as exact text.
        std::erase_if(records, [&](SkillDeployRecord const& r) {
            return std::find(drop_paths.begin(), drop_paths.end(), r.path) != drop_paths.end();
        });
        for (auto const& entry : add) {
            auto same = std::find_if(records.begin(), records.end(),
                [&](SkillDeployRecord const& r) { return r.path == entry.path; });
            if (same != records.end())
                *same = entry;
            else
                records.push_back(entry);
        }
        // An update that changes nothing skips the write, but a damaged file is still replaced by
        // a well-formed one.
        if (records == before && !read.damaged)
            return {};
        return write_records(file, records);
    });
}

} // namespace qf::ai

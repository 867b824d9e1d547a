#include "app/example_seeding.h"

#include "common/app_paths.h"
#include "common/file_io.h"
#include "common/json_full.h"
#include "common/json_record.h"
#include "common/strict_json.h"
#include "common/text.h"
#include "platform/platform_adapter.h"
#include "projects/index.h"
#include "projects/projects_root_setting.h"
#include "projects/workspace.h"
#include "work_groups/paths.h"
#include "work_groups/store.h"

namespace fs = std::filesystem;

namespace qf::app {

namespace {

constexpr char const* MARKER = "examples-seeded.json";
constexpr char const* EXAMPLE_GROUP_ID = "work-group-example-1";
constexpr char const* EXAMPLE_DESCRIPTION = "用于教学的示例项目，可直接改名后作为你自己的项目使用。";

bool marker_present(fs::path const& config_dir)
{
    auto text = read_file_if_exists(config_dir / MARKER, "");
    if (!text || !*text)
        return false;
    auto value = read_json_value(**text, { .messages = JsonMessages::Library });
    if (!value || !value->is_object() || !value->contains("schemaVersion"))
        return false;
    auto version = json_record::read_u32((*value)["schemaVersion"]);
    return version && *version == 1;
}

work_groups::WorkGroup example_group(platform::PathRules const& rules, fs::path const& home)
{
    auto home_text = work_groups::normalize_path(rules, home.string());
    auto last = home.filename().string();
    if (last.empty())
        last = home.parent_path().filename().string();
    if (last.empty() || !is_valid_utf8(last))
        last = "Home";
    work_groups::WorkGroup group;
    group.id = EXAMPLE_GROUP_ID;
    group.name = "示例工作组一";
    group.member_paths = { home_text };
    work_groups::OpenState state;
    state.tab_groups = { { work_groups::OpenStateTab { "tab-example-home", last, home_text, "directory" } } };
    group.open_state = std::move(state);
    return group;
}

} // namespace

Result<void> seed_examples_once(platform::PathRules const& rules, SeedInputs const& inputs)
{
    auto const& config_dir = inputs.config_dir;
    auto root = projects::projects_root_candidate(config_dir, inputs.projects_root_setting);
    if (!inputs.home)
        return {};
    if (marker_present(config_dir))
        return {};
    {
        auto lock = QF_TRY(work_groups::lock_work_groups_doc(config_dir));
        auto document = QF_TRY(work_groups::load_work_groups(config_dir));
        if (!document.find(EXAMPLE_GROUP_ID)) {
            document.work_groups.push_back(example_group(rules, *inputs.home));
            QF_TRY_VOID(work_groups::save_work_groups(config_dir, document));
        }
    }
    struct Example {
        char const* slug;
        char const* name;
        std::optional<std::string> bound;
    };
    Example const examples[] = {
        { "example-project-1", "我的项目一", std::string(EXAMPLE_GROUP_ID) },
        { "example-project-2", "我的项目二", std::nullopt },
    };
    for (auto const& example : examples) {
        auto slug = QF_TRY(projects::validate_workspace_slug(example.slug));
        std::error_code ec;
        if (fs::symlink_status(fs::path(root) / slug, ec).type() != fs::file_type::not_found && !ec)
            continue;
        QF_TRY(projects::create_workspace(
            rules, root, example.name, std::string(EXAMPLE_DESCRIPTION), slug, example.bound));
    }
    std::error_code ec;
    fs::create_directories(config_dir, ec);
    if (ec)
        return Error { "Failed to create config dir for seed marker: " + os_error_text(ec.value()) };
    if (auto written = replace_file(config_dir / MARKER, R"({"schemaVersion":1})", {}); !written)
        return Error { "Failed to write seed marker: " + written.error().message };
    return {};
}

Result<void> seed_examples_once(
    platform::HostInfo const& info, platform::PathRules const& rules, settings::SettingReader const& settings)
{
    SeedInputs inputs;
    inputs.config_dir = QF_TRY(resolve_app_config_dir());
    inputs.projects_root_setting = projects::projects_root_setting(settings);
    inputs.home = info.home_dir();
    return seed_examples_once(rules, inputs);
}

} // namespace qf::app

/*
 * Creates the example work group and then two example workspaces, in the texts of the interface
 * language, and writes a marker file last. Each step first looks for what is already there, by
 * fixed id or folder name, so a run that broke off can be repeated without making duplicates. An
 * error leaves before the marker is written, which is what makes the next start try again. The
 * second overload only gathers the inputs from the host and the settings.
 */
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
#include "settings/interface_language.h"
#include "work_groups/paths.h"
#include "work_groups/store.h"

namespace fs = std::filesystem;

namespace qf::app {

namespace {

constexpr char const* MARKER = "examples-seeded.json";
// Stored in the user's document and used to recognise the group on a later attempt, even if it was
// renamed or the language has changed. With another value, a repeated run would add a second
// group.
constexpr char const* EXAMPLE_GROUP_ID = "work-group-example-1";

// The examples' texts in each interface language. The guided tours name the group and the projects as they
// are stored, and each catalog's example names (tour.workGroups.exampleName, tour.projects.exampleFirst and
// exampleSecond) are these, for when one is gone.
struct ExampleTexts {
    std::string_view language;
    char const* group;
    char const* project_1;
    char const* project_2;
    char const* description;
};

// The first row is also the fallback for a language without a row, so English has to stay first.
constexpr ExampleTexts EXAMPLE_TEXTS[] = {
    { "en", "Example Work Group 1", "My Project 1", "My Project 2",
        "An example project for getting started. Rename it and use it as your own project." },
    { "zh-CN", "示例工作组一", "我的项目一", "我的项目二",
        "用于教学的示例项目，可直接改名后作为你自己的项目使用。" },
    { "zh-TW", "範例工作群組一", "我的專案一", "我的專案二",
        "用於教學的範例專案，可直接改名後當作你自己的專案使用。" },
    { "ja", "サンプルワークグループ 1", "マイプロジェクト 1", "マイプロジェクト 2",
        "使い方を覚えるためのサンプルプロジェクトです。名前を変えれば、そのまま自分のプロジェクトとして使えま"
        "す。" },
    { "de", "Beispiel-Arbeitsgruppe 1", "Mein Projekt 1", "Mein Projekt 2",
        "Ein Beispielprojekt für den Einstieg. Benennen Sie es um und verwenden Sie es als Ihr eigenes "
        "Projekt." },
    { "fr", "Groupe de travail d’exemple 1", "Mon projet 1", "Mon projet 2",
        "Un projet d’exemple pour bien démarrer. Renommez-le et utilisez-le comme votre propre projet." },
};

ExampleTexts const& example_texts(std::string_view language)
{
    for (auto const& texts : EXAMPLE_TEXTS)
        if (texts.language == language)
            return texts;
    return EXAMPLE_TEXTS[0];
}

// Only a JSON object whose schemaVersion is 1 counts. An unreadable, damaged or differently
// numbered marker reads as absent, and seeding runs again over what exists.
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

work_groups::WorkGroup example_group(
    platform::PathRules const& rules, fs::path const& home, ExampleTexts const& texts)
{
    auto home_text = work_groups::normalize_path(rules, home.string());
    // A path ending in a slash has an empty file name, so its parent is asked: "/home/user/" gives
    // "user". For "/" both are empty and the tab is called "Home", as it is when the name is not
    // valid UTF-8.
    auto last = home.filename().string();
    if (last.empty())
        last = home.parent_path().filename().string();
    if (last.empty() || !is_valid_utf8(last))
        last = "Home";
    work_groups::WorkGroup group;
    group.id = EXAMPLE_GROUP_ID;
    group.name = texts.group;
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
    // Without a home folder the run ends before the marker, so a later start can still seed.
    if (!inputs.home)
        return {};
    if (marker_present(config_dir))
        return {};
    auto const& texts = example_texts(inputs.language);
    {
        // The lock spans loading, adding and saving; otherwise a change saved by another holder in
        // between would be overwritten. The block releases it before the workspaces are created.
        auto lock = QF_TRY(work_groups::lock_work_groups_doc(config_dir));
        auto document = QF_TRY(work_groups::load_work_groups(config_dir));
        if (!document.find(EXAMPLE_GROUP_ID)) {
            document.work_groups.push_back(example_group(rules, *inputs.home, texts));
            QF_TRY_VOID(work_groups::save_work_groups(config_dir, document));
        }
    }
    struct Example {
        char const* slug;
        char const* name;
        std::optional<std::string> bound;
    };
    // Only the first project is bound to the group, which the block above has made sure exists;
    // the second shows a project without one.
    Example const examples[] = {
        { "example-project-1", texts.project_1, std::string(EXAMPLE_GROUP_ID) },
        { "example-project-2", texts.project_2, std::nullopt },
    };
    for (auto const& example : examples) {
        auto slug = QF_TRY(projects::validate_workspace_slug(example.slug));
        std::error_code ec;
        // symlink_status does not follow links, so even a dangling link counts as taken. Whatever
        // already has this name is left alone. If the check itself fails, the run goes on to
        // create_workspace and its answer decides.
        if (fs::symlink_status(fs::path(root) / slug, ec).type() != fs::file_type::not_found && !ec)
            continue;
        QF_TRY(projects::create_workspace(
            rules, root, example.name, std::string(texts.description), slug, example.bound));
    }
    std::error_code ec;
    // The folder may not exist yet; one that is already there is no error.
    fs::create_directories(config_dir, ec);
    if (ec)
        return Error { "Failed to create config dir for seed marker: " + os_error_text(ec.value()) };
    // This has to stay the last step: written earlier, it would make a half-finished run look
    // complete and the missing examples would not be created.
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
    // An unknown home folder is passed on as it is; the other overload then seeds nothing.
    inputs.home = info.home_dir();
    inputs.language = settings::interface_language(settings);
    return seed_examples_once(rules, inputs);
}

} // namespace qf::app

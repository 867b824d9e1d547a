/*
 * Loads, repairs and saves the work-group document and turns its records into JSON and back.
 * Loading runs read_user_work_groups, which descends through groups, open states and tabs and
 * stops at the first error; saving runs the matching writers the other way. Neither loading nor
 * saving takes the lock, so a caller holds the one from lock_work_groups_doc across its whole
 * read–change–write. The poison flag and the id counter are shared by the whole process.
 */
#include "work_groups/store.h"

#include "common/file_io.h"
#include "common/json_full.h"
#include "common/json_record.h"
#include "common/json_store.h"
#include "common/strict_json.h"
#include "common/text.h"
#include "ipc/answers.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>

namespace fs = std::filesystem;

namespace qf::work_groups {

namespace {

using json_record::list_of;
using json_record::read_bool;
using json_record::read_list;
using json_record::read_string;
using json_record::read_string_list;
using json_record::RecordView;
using json_record::TextPositions;

// Set by ~WorkGroupsLock and never cleared, so from then on each attempt to lock fails until the
// process restarts.
std::atomic<bool> s_doc_poisoned { false };
std::atomic<std::uint64_t> s_id_seq { 1 };

constexpr char const* FILE_NAME = "work-groups.json";

// Each field is named twice, by position for the array form and by key for the object form. The
// positions must keep step with the order in which tab_json writes the keys.
Result<OpenStateTab> read_tab(Json const& value)
{
    auto record = QF_TRY(RecordView::open(value, "struct WorkGroupOpenStateTab", 4));
    OpenStateTab tab;
    tab.id = QF_TRY(record.field(0, "id", read_string));
    tab.name = QF_TRY(record.field(1, "name", read_string));
    tab.path = QF_TRY(record.field(2, "path", read_string));
    tab.type = QF_TRY(record.field(3, "type", read_string));
    return tab;
}

Result<std::vector<TabGroup>> read_tab_groups(Json const& value)
{
    return read_list(value, list_of(read_tab));
}

Result<WorkGroup> read_work_group(Json const& value)
{
    auto record = QF_TRY(RecordView::open(value, "struct WorkGroup", 5));
    WorkGroup group;
    group.id = QF_TRY(record.field(0, "id", read_string));
    group.name = QF_TRY(record.field(1, "name", read_string));
    group.is_default = QF_TRY(record.field(2, "isDefault", read_bool));
    group.member_paths = QF_TRY(record.field(3, "memberPaths", read_string_list));
    // A missing or null openState leaves the group without a saved state; any other value must
    // read as a full OpenState or the whole group fails.
    if (auto const* state = record.optional(4, "openState"))
        group.open_state = QF_TRY(read_open_state(*state));
    return group;
}

Json tab_json(OpenStateTab const& tab)
{
    Json out = Json::object();
    out["id"] = tab.id;
    out["name"] = tab.name;
    out["path"] = tab.path;
    out["type"] = tab.type;
    return out;
}

} // namespace

// The active id names the one group created here, so a document built this way passes the checks
// in load_work_groups without another repair.
UserWorkGroups default_work_groups()
{
    UserWorkGroups document;
    WorkGroup group;
    group.id = DEFAULT_WORK_GROUP_ID;
    group.name = "Default";
    group.is_default = true;
    document.work_groups.push_back(std::move(group));
    document.active_work_group_id = DEFAULT_WORK_GROUP_ID;
    return document;
}

std::string new_prefixed_id(std::string_view prefix)
{
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // The counter tells apart ids made within the same millisecond: two tabs created together get
    // "tab-1700000000000-4" and "tab-1700000000000-5". It restarts with the process, so the time
    // part is what separates one run from the next.
    auto seq = s_id_seq.fetch_add(1);
    // A clock set before 1970 gives a negative count, which is written as 0 so the id gets no
    // extra minus sign.
    return std::string(prefix) + "-" + std::to_string(ms < 0 ? 0 : ms) + "-" + std::to_string(seq);
}

struct WorkGroupsLock::State {
    std::optional<StoreLock> lock;
    // Number of exceptions already in flight when the lock was taken; the destructor compares
    // against it.
    int uncaught { 0 };
};

WorkGroupsLock::WorkGroupsLock(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

// Moving leaves the source with a null m_state, so its destructor neither poisons nor releases
// anything. It is defined here because State is an incomplete type in the header.
WorkGroupsLock::WorkGroupsLock(WorkGroupsLock&&) noexcept = default;

WorkGroupsLock::~WorkGroupsLock()
{
    // More exceptions in flight than at the start means this scope is being left by a throw. A
    // lock taken during an unwind starts at 1 and, released normally, sees 1 > 1, which is false.
    // The flag is set in the destructor body, before m_state is destroyed and the lock released,
    // so the next holder cannot miss it.
    if (m_state && std::uncaught_exceptions() > m_state->uncaught)
        s_doc_poisoned = true;
}

Result<WorkGroupsLock> lock_work_groups_doc(fs::path const& config_dir)
{
    auto state = std::make_unique<WorkGroupsLock::State>();
    state->lock.emplace(config_dir / FILE_NAME);
    // Checked only after the lock is held: a thread that waited while the holder threw must see
    // the flag that holder set. On this return the local state is destroyed and the lock goes with
    // it.
    if (s_doc_poisoned)
        return Error { "work-groups doc lock poisoned" };
    state->uncaught = std::uncaught_exceptions();
    return WorkGroupsLock(std::move(state));
}

Result<OpenState> read_open_state(Json const& value)
{
    auto record = QF_TRY(RecordView::open(value, "struct WorkGroupOpenState", 3));
    OpenState state;
    state.tab_groups = QF_TRY(record.field(0, "tabGroups", read_tab_groups));
    // The indices are not checked against the tab groups here; open_member_tabs clamps them when
    // the state is used.
    state.current_tab_group_index = QF_TRY(record.field(1, "currentTabGroupIndex", value_to_index));
    state.current_tab_index = QF_TRY(record.field(2, "currentTabIndex", value_to_index));
    return state;
}

Result<PinnedTab> read_pinned_tab(Json const& value)
{
    auto record = QF_TRY(RecordView::open(value, "struct PinnedTab", 4));
    PinnedTab tab;
    tab.path = QF_TRY(record.field(0, "path", read_string));
    tab.name = QF_TRY(record.field(1, "name", read_string));
    tab.type = QF_TRY(record.field(2, "type", read_string));
    tab.strip_index = QF_TRY(record.field(3, "stripIndex", value_to_index));
    return tab;
}

Result<std::uint64_t> value_to_index(Json const& value)
{
    if (value.is_null())
        return std::uint64_t { 0 };
    // This test has to come before the one for integers, which also accepts unsigned numbers;
    // swapped, 7 would be read as 0.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer())
        return std::uint64_t { 0 };
    if (value.is_number_float()) {
        double d = std::trunc(value.get<double>());
        // Written as a negation so that NaN also ends up as 0, along with negatives and fractions
        // below one: 0.9 truncates to 0, while 2.9 goes on as 2.
        if (!(d > 0))
            return std::uint64_t { 0 };
        // The bound is 2^64, the first double too large for the type. Casting such a value would
        // be undefined behaviour, so it is capped before the cast below.
        if (d >= 18446744073709551616.0)
            return std::numeric_limits<std::uint64_t>::max();
        return static_cast<std::uint64_t>(d);
    }
    return json_record::type_error(value, "a non-negative OpenState index");
}

Result<UserWorkGroups> read_user_work_groups(Json const& value)
{
    // The minimum of 2 lets the array form end before pinnedTab; the first two fields are required
    // in both forms.
    auto record = QF_TRY(RecordView::open(value, "struct UserWorkGroups", 3, 2));
    UserWorkGroups document;
    document.work_groups = QF_TRY(record.field(0, "workGroups", list_of(read_work_group)));
    document.active_work_group_id = QF_TRY(record.field(1, "activeWorkGroupId", read_string));
    if (auto const* pinned = record.optional(2, "pinnedTab"))
        document.pinned_tab = QF_TRY(read_pinned_tab(*pinned));
    return document;
}

Json open_state_json(OpenState const& state)
{
    Json out = Json::object();
    out["tabGroups"] = ipc::list_json(
        state.tab_groups, [](TabGroup const& group) { return ipc::list_json(group, tab_json); });
    out["currentTabGroupIndex"] = state.current_tab_group_index;
    out["currentTabIndex"] = state.current_tab_index;
    return out;
}

Json work_group_json(WorkGroup const& group)
{
    Json out = Json::object();
    out["id"] = group.id;
    out["name"] = group.name;
    out["isDefault"] = group.is_default;
    out["memberPaths"] = group.member_paths;
    // A group without a saved state still gets the key, so the array of fields and the object keep
    // the same set of names.
    out["openState"] = ipc::optional_json(group.open_state, open_state_json);
    return out;
}

Json user_work_groups_json(UserWorkGroups const& document)
{
    Json out = Json::object();
    out["workGroups"] = ipc::list_json(document.work_groups, work_group_json);
    out["activeWorkGroupId"] = document.active_work_group_id;
    if (document.pinned_tab) {
        Json pinned = Json::object();
        pinned["path"] = document.pinned_tab->path;
        pinned["name"] = document.pinned_tab->name;
        pinned["type"] = document.pinned_tab->type;
        pinned["stripIndex"] = document.pinned_tab->strip_index;
        out["pinnedTab"] = std::move(pinned);
    } else {
        // Unpinned is written as an explicit null, which read_user_work_groups takes the same way
        // as a missing key.
        out["pinnedTab"] = nullptr;
    }
    return out;
}

Json notice_json(std::optional<WorkGroupNotice> const& notice)
{
    if (!notice)
        return nullptr;
    Json out = Json::object();
    out["kind"] = notice->kind;
    out["workGroupId"] = notice->work_group_id;
    out["openedMemberPaths"] = notice->opened_member_paths;
    return out;
}

Json activation_json(WorkGroupActivation const& activation)
{
    Json out = Json::object();
    // The whole document travels with the answer, so the receiver can replace its copy instead of
    // merging changes.
    out["document"] = user_work_groups_json(activation.document);
    out["openStateToRestore"] = activation.open_state_to_restore
        ? open_state_json(*activation.open_state_to_restore)
        : Json(nullptr);
    out["requireSavePrompt"] = activation.require_save_prompt;
    out["relativeMemberPathsToOpen"] = activation.relative_member_paths_to_open;
    out["notice"] = notice_json(activation.notice);
    return out;
}

// Replaces the whole file with the given document, so anything another writer stored since it was
// loaded is lost unless the lock was held throughout.
Result<void> save_work_groups(fs::path const& config_dir, UserWorkGroups const& document)
{
    std::error_code ec;
    // An existing folder is not an error here; ec is set only when the folder cannot be made.
    fs::create_directories(config_dir, ec);
    if (ec)
        return Error { "Failed to create work groups directory: " + ec.message() };
    auto text = dump_pretty(user_work_groups_json(document));
    if (auto written = replace_file(config_dir / FILE_NAME, text, {}); !written)
        return Error { "Failed to write work groups: " + written.error().message };
    return {};
}

Result<UserWorkGroups> load_work_groups(fs::path const& config_dir)
{
    auto path = config_dir / FILE_NAME;
    auto text = read_file_if_exists(path, "");
    if (!text)
        return Error { "Failed to read work groups: " + text.error().message };
    // Only a missing file leads to the defaults. A file that exists but cannot be parsed gives an
    // error and is left untouched, so the user's groups are not overwritten.
    if (!*text) {
        auto document = default_work_groups();
        QF_TRY_VOID(save_work_groups(config_dir, document));
        return document;
    }
    JsonReadOptions const options { .messages = JsonMessages::Library };
    auto parsed = read_json_value(**text, options);
    if (!parsed)
        return Error { "Failed to parse work groups JSON: " + parsed.error().message };
    auto document = read_user_work_groups(*parsed);
    if (!document) {
        // Read again with positions, so the message names the line and column of the faulty value.
        auto message = document.error().message;
        if (auto tree = read_json_tree(**text, options)) {
            // Positions are keyed by the address of each value, so the second read must run on
            // this root and not on `parsed`, and `positions` must stay alive while it runs. If the
            // text cannot be read as a tree, the message of the first read stands.
            auto root = json_of_node(*tree);
            TextPositions positions(root, *tree);
            if (auto again = read_user_work_groups(root); !again)
                message = again.error().message;
        }
        return Error { "Failed to parse work groups JSON: " + message };
    }
    // The whole document is replaced, so a pinned tab stored beside an empty list is dropped too.
    if (document->work_groups.empty()) {
        auto fresh = default_work_groups();
        QF_TRY_VOID(save_work_groups(config_dir, fresh));
        return fresh;
    }
    if (document->find(document->active_work_group_id))
        return document;
    // The front element exists because an empty list has returned above. The repair is saved at
    // once, so the next load finds a valid id; if that save fails, the load fails as well.
    document->active_work_group_id = document->work_groups.front().id;
    QF_TRY_VOID(save_work_groups(config_dir, *document));
    return document;
}

} // namespace qf::work_groups

#include "extension_host/pack_state.h"

#include "common/file_io.h"
#include "common/json_full.h"
#include "common/strict_json.h"
#include "common/text.h"
#include "common/working_names.h"
#include "extension_host/detail/pack_files.h"

#include <sstream>

namespace qf::extension_host {

namespace fs = std::filesystem;

using detail::report;
using detail::state_path;

namespace {

// The text of the state file: none when it does not exist; an error only when it cannot be read.
Result<std::optional<std::string>> read_state_text(fs::path const& path)
{
    std::error_code ec;
    (void)fs::status(path, ec);
    if (ec)
        return std::optional<std::string> {};
    auto text = read_whole_file(path);
    if (!text)
        return Error { "Failed to read pack state at " + path_to_utf8(path) + ": " + text.error().message };
    return std::optional<std::string> { std::move(*text) };
}

// The state a text holds, or why it does not hold one. Content that is not UTF-8 is damage like any other.
Result<PackStateFile> parse_pack_state(fs::path const& path, std::string const& text)
{
    if (!is_valid_utf8(text))
        return Error { "Failed to read pack state at " + path_to_utf8(path)
            + ": stream did not contain valid UTF-8" };
    auto parse = [&]() -> Result<PackStateFile> {
        NodeReader reader(NodeReader::Positions::Include);
        auto root = QF_TRY(read_json_tree(text, { .duplicates = JsonDuplicates::Keep }));
        QF_TRY_VOID(reader.object(root, "struct PackStateFile"));
        PackStateFile state;
        bool seen = false;
        for (auto const& [key, value] : root.members) {
            if (key != "enabled")
                continue;
            if (seen)
                return reader.fail(value, "duplicate field `enabled`");
            seen = true;
            QF_TRY_VOID(reader.object(value, "a map"));
            for (auto const& [id, flag] : value.members)
                state.enabled[id] = QF_TRY(reader.boolean(flag)); // a repeated id keeps its last value
        }
        return state;
    };
    auto state = parse();
    if (!state)
        return Error { "Failed to parse pack state: " + state.error().message };
    return state;
}

// What a damaged state file still tells: the switches of the JSON value it begins with (a complete value
// followed by stray bytes is what an interrupted or interleaved write of an older version left).
PackStateFile salvage_pack_state(std::string const& text)
{
    PackStateFile state;
    Json value;
    try {
        std::istringstream in(text);
        in >> value;
    } catch (std::exception const&) {
        return state;
    }
    if (!value.is_object() || !value.contains("enabled") || !value["enabled"].is_object())
        return state;
    for (auto const& [id, flag] : value["enabled"].items())
        if (flag.is_boolean())
            state.enabled[id] = flag.get<bool>();
    return state;
}

// Keeps a state file that cannot be parsed aside and writes its rebuilt form: what of it still reads,
// then the switch of every pack the registry knows as enabled or disabled. Never a pack left unknown
// for want of a readable state. The caller holds the state lock.
Result<PackStateFile> rebuild_pack_state(
    PackRegistry& registry, fs::path const& packs_folder, std::string const& text, Error const& damage)
{
    auto path = state_path(packs_folder);
    auto state = salvage_pack_state(text);
    registry.with_statuses([&](StatusMap& statuses) {
        for (auto const& [id, status] : statuses)
            if (status.state == PackState::Enabled || status.state == PackState::Disabled)
                state.enabled.try_emplace(id, status.state == PackState::Enabled);
    });
    auto aside = QF_TRY(keep_aside(path));
    QF_TRY_VOID(write_pack_state(packs_folder, state));
    report("extension host: " + damage.message + "; the file is kept as " + path_to_utf8(aside)
        + " and the pack state rebuilt");
    return state;
}

} // namespace

Result<PackStateFile> read_pack_state(fs::path const& packs_folder)
{
    auto path = state_path(packs_folder);
    auto text = QF_TRY(read_state_text(path));
    if (!text)
        return PackStateFile {};
    return parse_pack_state(path, *text);
}

StoreLock lock_pack_state(fs::path const& packs_folder) { return StoreLock(state_path(packs_folder)); }

Result<PackStateFile> read_pack_state_for_change(PackRegistry& registry, fs::path const& packs_folder)
{
    auto path = state_path(packs_folder);
    auto text = QF_TRY(read_state_text(path));
    if (!text)
        return PackStateFile {};
    auto state = parse_pack_state(path, *text);
    if (!state)
        return rebuild_pack_state(registry, packs_folder, *text, state.error());
    return state;
}

std::string pack_state_text(PackStateFile const& state)
{
    std::string out = "{\n  \"enabled\": ";
    if (state.enabled.empty()) {
        out += "{}";
    } else {
        out += "{\n";
        size_t i = 0;
        for (auto const& [id, flag] : state.enabled) {
            out += "    " + Json(id).dump() + ": " + (flag ? "true" : "false");
            out += ++i < state.enabled.size() ? ",\n" : "\n";
        }
        out += "  }";
    }
    return out + "\n}";
}

Result<void> write_pack_state(fs::path const& packs_folder, PackStateFile const& state)
{
    std::error_code ec;
    fs::create_directories(packs_folder, ec);
    if (ec)
        return Error { "Failed to create feature-packs directory: " + os_error_text(ec.value()) };
    // Replaced in one rename, so a reader (in any process) sees the old state or the new one, never none.
    return replace_file(state_path(packs_folder), pack_state_text(state),
        ReplaceFile { .error_prefix = "Failed to write pack state staging file: ",
            .commit_error_prefix = "Failed to commit pack state: " });
}

} // namespace qf::extension_host

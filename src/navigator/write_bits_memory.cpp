/*
 * Keeps a small JSON list that ties a device and inode pair to the write bits taken from that
 * entry and the mode it was left with. Remembering and taking each load the whole list, change it
 * and save it inside one with_store_lock call on the same file, so two callers do not overwrite
 * each other's change. A record serves once, since taking it removes it. The last function then
 * turns the answer, or the lack of one, into the bits to add to a mode.
 */
#include "navigator/write_bits_memory.h"

#include "common/file_io.h"
#include "common/json_full.h"
#include "common/json_store.h"

#include <algorithm>
#include <vector>

namespace qf::navigator {

namespace fs = std::filesystem;

namespace {

// Oldest records go first beyond this many: the memory serves files set read-only here, not an archive.
constexpr std::size_t MAX_RECORDS = 1024;

struct Record {
    EntryIdentity id;
    unsigned mode { 0 };
    unsigned bits { 0 };
};

std::vector<Record> load_records(fs::path const& file)
{
    auto text = read_file_if_exists(file);
    if (!text || !*text)
        return {};
    auto root = parse_json(**text);
    std::vector<Record> records;
    auto number = [](Json const& item, char const* key) -> std::optional<std::uint64_t> {
        auto found = item.find(key);
        // A negative, fractional or text value counts as absent, which makes the loop below drop
        // that one record.
        if (found == item.end() || !found->is_number_unsigned())
            return std::nullopt;
        return found->get<std::uint64_t>();
    };
    if (!root || !root->is_object() || !root->contains("entries") || !(*root)["entries"].is_array()) {
        (void)keep_aside(file); // damaged: kept for a look, never overwritten
        return {};
    }
    for (auto const& item : (*root)["entries"]) {
        if (!item.is_object())
            continue;
        auto device = number(item, "device"), inode = number(item, "inode");
        auto mode = number(item, "mode"), bits = number(item, "writeBits");
        // One incomplete record is skipped and the others stay. The masks bound whatever the file
        // holds: a mode of 0100644 is kept as 0644, and bits of 0666 as 0222.
        if (device && inode && mode && bits)
            records.push_back({ { *device, *inode }, static_cast<unsigned>(*mode & 07777),
                static_cast<unsigned>(*bits & 0222) });
    }
    return records;
}

void save_records(fs::path const& file, std::vector<Record> const& records)
{
    Json list = Json::array();
    for (auto const& r : records)
        list.push_back(Json { { "device", r.id.device }, { "inode", r.id.inode }, { "mode", r.mode },
            { "writeBits", r.bits } });
    Json root = Json::object();
    root["entries"] = std::move(list);
    (void)write_file_atomic(file, root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n", 0600);
}

bool same_entry(Record const& r, EntryIdentity id)
{
    return r.id.device == id.device && r.id.inode == id.inode;
}

} // namespace

fs::path write_bits_memory_file(fs::path const& data_dir) { return data_dir / "read-only-write-bits.json"; }

void remember_taken_write_bits(
    fs::path const& data_dir, EntryIdentity id, unsigned taken, unsigned readonly_mode)
{
    auto file = write_bits_memory_file(data_dir);
    with_store_lock(file, [&] {
        auto records = load_records(file);
        // Removing the older record first leaves one per entry, and adding at the end keeps the
        // list in age order, which the trimming below relies on.
        std::erase_if(records, [&](Record const& r) { return same_entry(r, id); });
        records.push_back({ id, readonly_mode & 07777, taken & 0222 });
        if (records.size() > MAX_RECORDS)
            records.erase(records.begin(), records.end() - MAX_RECORDS);
        save_records(file, records);
    });
}

std::optional<unsigned> take_remembered_write_bits(fs::path const& data_dir, EntryIdentity id, unsigned mode)
{
    auto file = write_bits_memory_file(data_dir);
    return with_store_lock(file, [&]() -> std::optional<unsigned> {
        auto records = load_records(file);
        auto found = std::find_if(
            records.begin(), records.end(), [&](Record const& r) { return same_entry(r, id); });
        if (found == records.end())
            return std::nullopt;
        // A mode changed since by someone else says the record no longer describes this entry.
        std::optional<unsigned> bits;
        // Both sides are masked alike, so file type bits in the caller's mode do not spoil the
        // match.
        if (found->mode == (mode & 07777))
            bits = found->bits;
        // The bits are copied out before this, because erasing invalidates the iterator.
        records.erase(found);
        save_records(file, records);
        return bits;
    });
}

unsigned write_bits_to_give_back(std::optional<unsigned> remembered, unsigned mode, unsigned umask)
{
    // Shifting a read bit right by one gives the write bit of the same class: mode 0444 gives
    // 0222, which umask 022 cuts to 0200 and umask 002 to 0220.
    unsigned bits = remembered ? *remembered & 0222 : ((mode & 0444) >> 1) & ~umask & 0222;
    return bits ? bits : 0200u;
}

} // namespace qf::navigator

#pragma once

// Folder listing, including the disk shares of a bare network host written as \\host.

#include "common/result.h"
#include "navigator/detail/folder_read.h"
#include "navigator/detail/populated.h"
#include "navigator/entries.h"
#include "navigator/host.h"

#include <memory>
#include <string>
#include <vector>

namespace qf::navigator {

// One listed entry, kept small: a folder of 100,000 entries is held as these rows while it is read. The
// rare texts (a link's target, the path of a network share) sit in a side list.
struct ListRow {
    static constexpr std::uint32_t NO_EXTRA = UINT32_MAX;
    std::string name;
    std::uint64_t size { 0 };
    std::uint64_t modified_ms { 0 };
    std::uint32_t extra { NO_EXTRA }; // index into NavListResult::extras
    bool is_dir { false };
    bool is_link { false };
    bool has_modified { false };
    bool is_hidden { false }; // hidden on this host, listed because hidden entries are shown
};

// Rows in blocks of a fixed count: a long listing grows without moving what it holds, and the answer's
// writer hands each block back as soon as it has written it, so rows and text never both peak.
class ListRows {
public:
    static constexpr size_t BLOCK = 4096;
    size_t size() const { return m_size; }
    ListRow& operator[](size_t i) { return m_blocks[i / BLOCK][i % BLOCK]; }
    ListRow const& operator[](size_t i) const { return m_blocks[i / BLOCK][i % BLOCK]; }
    // A new empty row at the end, filled where it stays.
    ListRow& emplace_back()
    {
        if (m_size == m_blocks.size() * BLOCK)
            m_blocks.emplace_back(BLOCK);
        ++m_size;
        return m_blocks.back().emplace_back();
    }
    void push_back(ListRow row) { emplace_back() = std::move(row); }
    // Keeps the first `count` rows only.
    void truncate(size_t count)
    {
        if (count >= m_size)
            return;
        size_t const blocks = (count + BLOCK - 1) / BLOCK;
        m_blocks.resize(blocks);
        if (blocks > 0)
            m_blocks.back().truncate(count - (blocks - 1) * BLOCK);
        m_size = count;
    }
    // Frees the block holding row i once i is its last row; the rows before it must not be read again.
    void release_through(size_t i)
    {
        if (i % BLOCK == BLOCK - 1 || i + 1 == m_size)
            m_blocks[i / BLOCK] = {};
    }

private:
    std::vector<detail::PopulatedArray<ListRow>> m_blocks;
    size_t m_size { 0 };
};

struct RowExtra {
    std::optional<std::string> path {};
    std::optional<std::string> link_target {};
    // What the target is, or why it cannot be reached (see NavEntry).
    std::optional<std::string> link_target_kind {};
    std::optional<std::uint64_t> link_target_size {};
    std::optional<std::string> link_target_error {};
};

struct NavListResult {
    std::string path;
    ListRows rows; // in answer order: folders first, then names
    std::vector<RowExtra> extras;
    std::uint64_t dir_count { 0 };
    std::uint64_t file_count { 0 };

    // The rows as entry records.
    std::vector<NavEntry> entries() const;
};

constexpr int NET_VIEW_DEADLINE_SECS = 8;

// `tuning`: the threads of the per-entry work (tests choose them).
Result<NavListResult> list_directory_worker(NavigatorHost const& host, std::string const& path,
    bool show_hidden, detail::SpreadTuning const& tuning = {});

// The host of a bare network host path (\\host with nothing but backslashes after it), else empty.
std::string bare_network_host(std::string_view trimmed);

// A link's target (a relative one joined to the link's folder and made absolute); the path itself when it
// is no link.
Result<std::filesystem::path> follow_link_path(std::filesystem::path const& path);

// The listing answer as compact JSON text: a folder of 100,000 entries would take several times the memory
// of its text as a value tree.
// `tuning`: the threads that write the rows (tests choose them).
std::vector<std::uint8_t> nav_list_text(NavListResult&& result, detail::SpreadTuning const& tuning = {});

} // namespace qf::navigator

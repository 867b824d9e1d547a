#pragma once

// The one recursive walker of the navigator: depth first, each folder's entries in the order the file
// system lists them, a folder before its contents. Links are delivered with their own metadata and never
// followed inside the tree (only a root that is a link is followed), so a tree with a link loop ends. A
// folder that cannot be read becomes an error item and the walk goes on with the rest. The folders on the
// current branch are read as the walk goes (one open handle per level, up to a bound; deeper folders are
// read whole and closed), so a very wide folder never sits in memory as a list.

#include "common/result.h"
#include "navigator/entries.h"
#include "navigator/host.h"

#include <dirent.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qf::navigator {

// The folder a walk starts from, as a command names it.
struct WalkRoot {
    std::filesystem::path path; // the trimmed path in the file system's form
    std::string normalized; // its canonical spelling, valid UTF-8, for the answer
};

// The folder `path` names (after the path guard and trimming), followed when it is a link; the error
// "Path is not a directory: {path}" when it is none.
Result<WalkRoot> walk_root(NavigatorHost const& host, std::string const& path);

struct WalkOptions {
    bool include_root { false }; // deliver the root itself as the first item, at depth 0
    std::optional<unsigned> max_depth; // deepest level delivered (children of the root are level 1)
    // The host whose rule leaves hidden entries out (and keeps the walk out of hidden folders); none: every
    // entry is delivered.
    platform::FileSystemHost const* skip_hidden { nullptr };
    // The host whose rule marks the hidden entries that are delivered (WalkItem::hidden); with skip_hidden
    // no delivered entry is hidden.
    platform::FileSystemHost const* mark_hidden { nullptr };
    // Leave `meta` unread where the folder's listing tells the entry's type; load_meta() reads it on demand.
    // A walk that needs the metadata of a few entries only saves one system call per entry.
    bool lazy_meta { false };
    // Leave `path` empty for entries that are not entered; path_of() makes it on demand. Making a path
    // for every entry costs more than the rest of a wide folder's listing.
    bool lazy_paths { false };
};

struct WalkItem {
    bool is_error { false };
    std::string error; // for an error item: the system's text
    std::filesystem::path
        path; // the entry's path (for an error item: the folder that failed); see lazy_paths
    std::string name; // the file name as the file system gives it (bytes)
    unsigned depth { 0 };
    std::optional<EntryMeta> meta; // nullopt when the entry's metadata cannot be read (or is not read yet)
    unsigned type { 0 }; // the S_IFMT bits of the entry; 0 when unknown
    bool hidden { false }; // hidden on this host, by the rule of WalkOptions::mark_hidden
};

class Walker {
public:
    Walker(std::filesystem::path root, WalkOptions options);
    ~Walker();
    Walker(Walker const&) = delete;
    Walker& operator=(Walker const&) = delete;

    // The next item; false when the walk is finished.
    bool next(WalkItem& item);
    // Do not enter the folder that next() delivered last.
    void skip_contents() { m_pending.reset(); }
    // Reads the metadata of the item that next() delivered last, when it was left unread; false when it
    // cannot be read.
    bool load_meta(WalkItem& item);
    // The path of the item that next() delivered last, also where it was left empty.
    std::filesystem::path path_of(WalkItem const& item) const;

private:
    struct Child {
        std::string name;
        std::optional<EntryMeta> meta;
        unsigned type { 0 };
        bool hidden { false };
    };
    struct DirCloser {
        void operator()(DIR* dir) const;
    };
    struct Frame {
        std::filesystem::path dir;
        unsigned depth; // depth of the children
        std::unique_ptr<DIR, DirCloser> stream; // set while the folder is read as the walk goes
        std::optional<FolderHiddenRule> hidden;
        std::vector<Child> children; // a folder read whole
        size_t next { 0 };
        std::optional<std::string> trailing_error; // a read error after some entries
    };
    // Folders deeper than this on the current branch are read whole, so open handles stay bounded.
    static constexpr size_t STREAMED_LEVELS = 32;
    // The next entry of the frame's folder; false at its end (trailing_error set on a read error).
    bool read_child(Frame& frame, Child& child);
    struct Pending {
        std::filesystem::path dir;
        unsigned depth;
    };
    // Reads a folder into a frame; false with the error text when it cannot be opened.
    bool open_frame(Pending const& pending, std::string& error);

    std::filesystem::path m_root;
    WalkOptions m_options;
    bool m_started { false };
    std::optional<Pending> m_pending; // a folder to enter before the next sibling
    std::vector<Frame> m_stack;
    std::filesystem::path const* m_item_dir { nullptr }; // the folder of the item delivered last
    Child m_streamed; // the entry read last from a streamed folder; its text's memory is reused
};

} // namespace qf::navigator

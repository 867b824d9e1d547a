/*
 * Walks a folder tree depth first, one item per call to next(). A stack of frames holds the
 * current branch; next() takes a child from the innermost frame and parks a folder to be entered
 * in m_pending, which is opened only on the following call. That gap lets the caller skip the
 * contents or load metadata through the parent's open handle. Open and read failures come out as
 * error items, and the walk goes on with the frames still on the stack.
 */
#include "navigator/walker.h"

#include "common/text.h"
#include "navigator/detail/folder_read.h"
#include "navigator/host.h"
#include "navigator/path_guard.h"
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::navigator {

Result<WalkRoot> walk_root(NavigatorHost const& host, std::string const& path)
{
    QF_TRY_VOID(ensure_native_path(path));
    auto trimmed = std::string(platform::trim_path_text(path));
    WalkRoot root { path_from_utf8(trimmed), {} };
    auto meta = read_meta(root.path, true);
    // A missing path, a dangling link and a plain file all end in the same error.
    if (!meta || !meta->is_dir)
        return Error { "Path is not a directory: " + path };
    root.normalized = host.normalize_path(to_valid_utf8(trimmed));
    return root;
}

Walker::Walker(std::filesystem::path root, WalkOptions options)
    : m_root(std::move(root))
    , m_options(options)
{
}

Walker::~Walker() = default;

void Walker::DirCloser::operator()(DIR* dir) const { ::closedir(dir); }

bool Walker::read_child(Frame& frame, Child& child)
{
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        auto* entry = ::readdir(frame.stream.get());
        if (!entry) {
            if (errno != 0)
                frame.trailing_error = os_error_text(errno);
            return false;
        }
        std::string_view name = entry->d_name;
        // Entering either of these would keep the walk from ending.
        if (name == "." || name == "..")
            continue;
        child.name.assign(name);
        child.meta.reset();
        // Brings the listing's type into the S_IFMT form. An unknown type becomes 0, which forces
        // the metadata read below even in a lazy walk.
        child.type = entry->d_type == DT_UNKNOWN ? 0 : DTTOIF(entry->d_type);
        if (!m_options.lazy_meta || child.type == 0) {
            child.meta = detail::entry_meta_at(::dirfd(frame.stream.get()), entry->d_name);
            child.type = child.meta ? child.meta->mode & S_IFMT : 0;
        }
        // The rule gets the full mode when metadata was read, otherwise only the type bits.
        child.hidden
            = frame.hidden && frame.hidden->is_hidden(child.name, child.meta ? child.meta->mode : child.type);
        // A child dropped here never reaches next(), so a hidden folder is not entered either.
        if (child.hidden && m_options.skip_hidden)
            continue;
        return true;
    }
}

bool Walker::open_frame(Pending const& pending, std::string& error)
{
    // opendir(3) opens the folder with O_DIRECTORY and O_CLOEXEC itself; open(2) and fdopendir(3) made three
    // more system calls per folder (a stat and two fcntl).
    DIR* dir = ::opendir(pending.dir.c_str());
    if (!dir) {
        error = os_error_text(errno);
        return false;
    }
    Frame frame { pending.dir, pending.depth, std::unique_ptr<DIR, DirCloser>(dir), std::nullopt, {}, 0,
        std::nullopt };
    // With both hosts set the skipping rule wins; with neither, no child is marked hidden.
    if (auto const* rule = m_options.skip_hidden ? m_options.skip_hidden : m_options.mark_hidden)
        frame.hidden.emplace(*rule, pending.dir);
    // With 32 frames on the stack the 33rd folder is read whole. Its handle closes before the walk
    // goes deeper, and the empty stream tells next() to use the children list.
    if (m_stack.size() >= STREAMED_LEVELS) {
        Child child;
        while (read_child(frame, child))
            frame.children.push_back(std::move(child));
        frame.stream.reset();
    }
    m_stack.push_back(std::move(frame));
    return true;
}

bool Walker::load_meta(WalkItem& item)
{
    if (item.meta || item.is_error)
        return item.meta.has_value();
    // The item's folder is still the innermost frame: a folder item is entered on the next call only.
    if (!m_stack.empty() && m_stack.back().stream && item.depth == m_stack.back().depth)
        item.meta = detail::entry_meta_at(::dirfd(m_stack.back().stream.get()), item.name.c_str());
    else
        item.meta = read_meta(path_of(item), false);
    return item.meta.has_value();
}

std::filesystem::path Walker::path_of(WalkItem const& item) const
{
    if (!item.path.empty() || !m_item_dir || item.is_error)
        return item.path;
    return *m_item_dir / item.name;
}

bool Walker::next(WalkItem& item)
{
    // Reset field by field: the texts keep their memory for the next entry.
    item.is_error = false;
    item.error.clear();
    item.path.clear();
    item.name.clear();
    item.depth = 0;
    item.meta.reset();
    item.type = 0;
    item.hidden = false;
    if (!m_started) {
        m_started = true;
        if (m_options.include_root) {
            item.path = m_root;
            item.name = path_to_utf8(m_root.filename());
            item.depth = 0;
            item.meta = read_meta(m_root, true);
            item.type = item.meta ? item.meta->mode & S_IFMT : 0;
            // A maximum depth of 0 delivers the root alone.
            if (item.meta && item.meta->is_dir && (!m_options.max_depth || *m_options.max_depth > 0))
                m_pending = Pending { m_root, 1 };
            return true;
        }
        m_pending = Pending { m_root, 1 };
    }
    for (;;) {
        if (m_pending) {
            auto pending = std::move(*m_pending);
            // Cleared before opening, so a folder that fails is reported once and not tried again.
            m_pending.reset();
            std::string error;
            if (!open_frame(pending, error)) {
                item.is_error = true;
                item.error = std::move(error);
                item.path = pending.dir;
                item.name = path_to_utf8(pending.dir.filename());
                // The pending depth is that of the children; the error belongs to the folder, one
                // level up.
                item.depth = pending.depth - 1;
                return true;
            }
        }
        if (m_stack.empty())
            return false;
        auto& frame = m_stack.back();
        bool have = frame.stream ? read_child(frame, m_streamed) : frame.next < frame.children.size();
        if (!have) {
            // Moved out first, because pop_back destroys the frame.
            auto trailing = std::move(frame.trailing_error);
            auto dir = std::move(frame.dir);
            auto depth = frame.depth;
            m_stack.pop_back();
            // Entries read before the failure have already been delivered, so the error follows
            // them.
            if (trailing) {
                item.is_error = true;
                item.error = std::move(*trailing);
                item.path = std::move(dir);
                item.depth = depth - 1;
                return true;
            }
            continue;
        }
        auto& child = frame.stream ? m_streamed : frame.children[frame.next++];
        // A link is never a folder item: its metadata marks it as a link, and an unread one
        // carries the link type instead of S_IFDIR.
        bool const folder_item = child.meta ? child.meta->is_dir && !child.meta->is_link
                                            : m_options.lazy_meta && child.type == S_IFDIR;
        // A folder gets its path even in a lazy walk, because entering it needs one.
        if (!m_options.lazy_paths || folder_item)
            item.path = frame.dir / child.name;
        // Points into the stack, which the next call may grow or pop, so path_of() works only for
        // the item delivered last.
        m_item_dir = &frame.dir;
        item.name.swap(child.name); // the child is not read again; its old text keeps the memory
        item.depth = frame.depth;
        item.meta = std::move(child.meta);
        item.type = child.type;
        item.hidden = child.hidden;
        // Without metadata only a walk that leaves it unread enters a folder, on the listing's word.
        if (folder_item && (!m_options.max_depth || item.depth < *m_options.max_depth))
            m_pending = Pending { item.path, item.depth + 1 };
        return true;
    }
}

} // namespace qf::navigator

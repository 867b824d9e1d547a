/*
 * The dot test comes first because it needs no disk access; names without a dot are looked up in
 * the ".hidden" list beside the entry. That list is parsed and sorted once, then kept per thread
 * with the file's path and stat data, so a long listing costs one stat per entry rather than one
 * read.
 */
#include "platform/linux/hidden.h"

#include "common/file_io.h"

#include <algorithm>
#include <sys/stat.h>

namespace qf::platform::linux_host {

namespace {

// A listing asks once per entry: keep the last folder's list while its ".hidden" file is unchanged.
struct HiddenListCache {
    std::string file;
    dev_t dev { 0 };
    ino_t ino { 0 };
    // No real file has size -1, so a new cache matches nothing.
    off_t size { -1 };
    timespec mtime {};
    std::vector<std::string> names;
};

} // namespace

// Accepts "\n" and "\r\n" ends and a last line without one: "b\r\na" gives "a", "b".
std::vector<std::string> parse_hidden_list(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        auto line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            out.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    // is_hidden_entry searches this list with binary_search, which needs it sorted.
    std::sort(out.begin(), out.end());
    return out;
}

bool is_hidden_entry(std::filesystem::path const& path)
{
    auto name = path.filename().string();
    if (name.empty()) // "folder/" names its folder
        name = path.parent_path().filename().string();
    if (name.empty() || name == "." || name == "..")
        return false;
    if (name.front() == '.')
        return true;
    auto file = (path.has_parent_path() ? path.parent_path() : std::filesystem::path(".")) / ".hidden";
    struct stat st { };
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // One per thread, so no lock is needed; another folder's list replaces it.
    thread_local HiddenListCache cache;
    bool fresh = cache.file == file.string() && cache.dev == st.st_dev && cache.ino == st.st_ino
        && cache.size == st.st_size && cache.mtime.tv_sec == st.st_mtim.tv_sec
        && cache.mtime.tv_nsec == st.st_mtim.tv_nsec;
    if (!fresh) {
        auto text = read_file_if_exists(file);
        if (!text || !*text)
            return false;
        cache = HiddenListCache { file.string(), st.st_dev, st.st_ino, st.st_size, st.st_mtim,
            parse_hidden_list(**text) };
    }
    return std::binary_search(cache.names.begin(), cache.names.end(), name);
}

} // namespace qf::platform::linux_host

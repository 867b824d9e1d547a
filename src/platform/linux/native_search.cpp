/*
 * Searches the whole disk by running plocate over the databases that exist and turning its output
 * into one page of hits. Availability, status and search each look up the program and the
 * databases afresh, so an installation or a new database is noticed without a restart. A search
 * splits the query into words, chooses between name and path matching, runs the program with a
 * time limit, and then walks through all matches to fill the page and count the total.
 */
#include "platform/linux/native_search.h"

#include "common/process.h"
#include "common/text.h"
#include "platform/paths.h"

#include <cstdlib>
#include <sys/stat.h>

namespace qf::platform::linux_host {

namespace {

constexpr char const* SYSTEM_DATABASE = "/var/lib/plocate/plocate.db";

bool exists(std::filesystem::path const& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::vector<std::filesystem::path> locate_databases()
{
    std::vector<std::filesystem::path> out;
    if (char const* list = std::getenv("LOCATE_PATH")) {
        std::string text = list;
        std::size_t at = 0;
        // The bound is inclusive so that a list ending in ":" finishes with an empty part instead
        // of an index past the end; empty parts are skipped.
        while (at <= text.size()) {
            auto end = text.find(':', at);
            auto part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (!part.empty() && exists(part))
                out.emplace_back(part);
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
    }
    if (exists(SYSTEM_DATABASE))
        out.emplace_back(SYSTEM_DATABASE);
    return out;
}

bool locate_available() { return find_in_path("plocate") && !locate_databases().empty(); }

NativeSearchStatus locate_status()
{
    if (!find_in_path("plocate"))
        return { false, "plocate is not installed" };
    auto databases = locate_databases();
    if (databases.empty())
        return { false, "No locate database (run updatedb)" };
    return { true, "plocate (" + databases.front().string() + ")" };
}

Result<NativeSearchPage> locate_search(
    std::string_view query, std::uint32_t max_results, std::uint32_t offset)
{
    auto program = find_in_path("plocate");
    auto databases = locate_databases();
    if (!program || databases.empty())
        return Error { locate_status().detail };
    // Program arguments are C strings, so a NUL would silently cut the search text short.
    if (query.find('\0') != std::string_view::npos)
        return Error { "The search text contains a NUL byte" };
    std::vector<std::string> words;
    bool whole_path = false;
    std::string current;
    // The added space closes the last word, so no separate step is needed after the loop.
    for (char c : std::string(trim_view(query)) + " ") {
        if (c == ' ' || c == '\t') {
            if (!current.empty())
                words.push_back(std::move(current));
            // A moved-from string has an unspecified value; clearing it makes it a valid start for
            // the next word.
            current.clear();
        } else {
            current += c;
            // One "/" anywhere switches the whole query, so the words without a slash are then
            // matched against the full path too.
            whole_path = whole_path || c == '/';
        }
    }
    NativeSearchPage page;
    page.offset = offset;
    if (words.empty())
        return page;
    std::string database_list;
    for (auto const& db : databases)
        database_list += (database_list.empty() ? "" : ":") + db.string();

    process::SpawnOptions options;
    // "-0" separates results with NUL, which keeps names containing line breaks intact, and "--"
    // stops a word such as "-x" from being read as an option.
    options.argv = { program->string(), "-i", "-0", whole_path ? "-w" : "-b", "-d", database_list, "--" };
    options.argv.insert(options.argv.end(), words.begin(), words.end());
    options.env_unset = { "LOCATE_PATH" }; // plocate would add those databases a second time
    options.out = process::Stdio::Pipe;
    options.err = process::Stdio::Pipe;
    process::RunOptions run;
    run.timeout = std::chrono::seconds(30);
    auto out = QF_TRY(process::run(options, run));
    if (out.timed_out)
        return Error { "plocate did not answer in time" };
    // plocate ends with 1 when nothing matched.
    if (!out.status.exited || (out.status.code != 0 && !out.out.empty()) || out.status.code > 1)
        return Error { "plocate failed: " + trim(out.err) };

    std::uint64_t index = 0;
    std::size_t at = 0;
    while (at < out.out.size()) {
        auto end = out.out.find('\0', at);
        if (end == std::string::npos)
            end = out.out.size();
        std::string path = out.out.substr(at, end - at);
        at = end + 1;
        if (path.empty())
            continue;
        // Every match is counted but only the window is kept: with offset 2, maximum 2 and five
        // matches, indexes 2 and 3 are stored and the total is 5.
        if (index >= offset && page.hits.size() < max_results) {
            struct stat st { };
            auto slash = path.rfind('/');
            NativeSearchHit hit;
            hit.name = slash == std::string::npos ? path : path.substr(slash + 1);
            // lstat does not follow links, so a link to a folder is not reported as one. A path
            // deleted since the database was built stays a hit with is_dir false.
            hit.is_dir = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            hit.path = std::move(path);
            page.hits.push_back(std::move(hit));
        }
        ++index;
    }
    page.total_count = index;
    return page;
}

} // namespace qf::platform::linux_host

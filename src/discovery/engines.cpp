#include "discovery/engines.h"

#include "common/process.h"
#include "common/text.h"
#include "navigator/entries.h"
#include "navigator/unicode_text.h"

#include <cstdlib>
#include <unistd.h>

namespace qf::discovery {

char const* engine_display_name(DiscoveryEngineKind kind)
{
    switch (kind) {
    case DiscoveryEngineKind::Everything:
        return "Everything";
    case DiscoveryEngineKind::Spotlight:
        return "Spotlight";
    case DiscoveryEngineKind::FallbackIndex:
        return "Fallback index";
    case DiscoveryEngineKind::HostIndex:
        return "Host index";
    }
    return "Everything";
}

namespace {

class EverythingEngine final : public DiscoveryEngine {
public:
    DiscoveryEngineKind kind() const override { return DiscoveryEngineKind::Everything; }
    EngineStatus status() const override { return everything_status(); }
    Result<DiscoveryPage> query(
        std::string const& text, std::uint32_t max_results, std::uint32_t offset) const override
    {
        return everything_ipc_query(text, max_results, offset);
    }
};

constexpr auto LOCATE_TIMEOUT = std::chrono::seconds(15);

class LocateEngine final : public DiscoveryEngine {
public:
    explicit LocateEngine(std::filesystem::path database)
        : m_database(std::move(database))
    {
    }

    DiscoveryEngineKind kind() const override { return DiscoveryEngineKind::Spotlight; }

    EngineStatus status() const override
    {
        if (!process::find_program("plocate"))
            return { false, "plocate is not installed" };
        if (::access(m_database.c_str(), R_OK) != 0)
            return { false,
                "Locate database " + path_to_utf8(m_database) + " is not readable: " + os_error_text(errno) };
        return { true, "Locate database " + path_to_utf8(m_database) };
    }

    Result<DiscoveryPage> query(
        std::string const& text, std::uint32_t max_results, std::uint32_t offset) const override
    {
        auto words = navigator::split_unicode_whitespace(text);
        if (words.empty())
            words.emplace_back(); // the empty pattern matches every name
        auto total = QF_TRY(run({ "-c" }, words));
        DiscoveryPage page;
        page.offset = offset;
        page.total_count = std::strtoull(navigator::unicode_trim(total).c_str(), nullptr, 10);
        if (max_results == 0)
            return page;
        std::uint64_t wanted = static_cast<std::uint64_t>(offset) + max_results;
        auto listing = QF_TRY(run({ "-0", "-l", std::to_string(wanted) }, words));
        std::uint64_t index = 0;
        size_t start = 0;
        while (start < listing.size()) {
            auto end = listing.find('\0', start);
            if (end == std::string::npos)
                end = listing.size();
            std::string path = listing.substr(start, end - start);
            start = end + 1;
            if (path.empty() || index++ < offset)
                continue;
            DiscoveryHit hit;
            auto os_path = path_from_utf8(path);
            hit.name = navigator::text_lossy(path_to_utf8(os_path.filename()));
            hit.path = navigator::text_lossy(path);
            auto meta = navigator::read_meta(os_path, false);
            hit.is_dir = meta && meta->is_dir;
            page.hits.push_back(std::move(hit));
            if (page.hits.size() >= max_results)
                break;
        }
        return page;
    }

private:
    Result<std::string> run(
        std::vector<std::string> const& extra, std::vector<std::string> const& words) const
    {
        process::SpawnOptions options;
        options.argv = { "plocate", "-d", path_to_utf8(m_database), "-i", "-b" };
        options.argv.insert(options.argv.end(), extra.begin(), extra.end());
        options.argv.push_back("--");
        options.argv.insert(options.argv.end(), words.begin(), words.end());
        options.out = process::Stdio::Pipe;
        options.err = process::Stdio::Pipe;
        process::RunOptions run_options;
        run_options.timeout = LOCATE_TIMEOUT;
        auto output = QF_TRY(process::run(options, run_options));
        if (output.timed_out)
            return Error { "Locate search timed out" };
        // plocate exits 1 when nothing matched; that is an empty answer, not a failure.
        if (!output.status.exited || (output.status.code != 0 && output.status.code != 1))
            return Error { "Locate search failed: " + navigator::unicode_trim(output.err) };
        if (output.status.code == 1 && !navigator::unicode_trim(output.err).empty())
            return Error { "Locate search failed: " + navigator::unicode_trim(output.err) };
        return std::move(output.out);
    }

    std::filesystem::path m_database;
};

} // namespace

std::unique_ptr<DiscoveryEngine> make_everything_engine() { return std::make_unique<EverythingEngine>(); }

std::filesystem::path locate_database_path()
{
    if (auto const* named = std::getenv("QFD_LOCATE_DB"); named && *named)
        return named;
    return "/var/lib/plocate/plocate.db";
}

std::unique_ptr<DiscoveryEngine> make_locate_engine(std::filesystem::path database)
{
    return std::make_unique<LocateEngine>(std::move(database));
}

bool locate_program_available() { return process::find_program("plocate").has_value(); }

} // namespace qf::discovery

/*
 * Reads and replaces whole files through the shared file helpers, cutting the helpers' own prefix
 * from their errors.
 */
#include "work_groups/file_write.h"

#include "common/file_io.h"

namespace qf::work_groups {

namespace {

// The shared writer names the file in its messages; keep only the system's text after it.
Error system_text(Error error, std::filesystem::path const& path, char const* verb = "write")
{
    // "Failed to write a.json: Access is denied" becomes "Access is denied"; a message that does
    // not start with exactly this prefix stays whole.
    auto prefix = std::string("Failed to ") + verb + " " + path.string() + ": ";
    if (error.message.rfind(prefix, 0) == 0)
        error.message = error.message.substr(prefix.size());
    return error;
}

} // namespace

Result<std::optional<std::string>> read_whole_file(std::filesystem::path const& path)
{
    auto text = read_file_if_exists(path);
    if (!text)
        return system_text(std::move(text).error(), path, "read");
    return text;
}

Result<void> replace_file(std::filesystem::path const& path, std::string_view bytes)
{
    auto writer = AtomicWrite::create(path);
    if (!writer)
        return system_text(std::move(writer).error(), path);
    if (auto written = writer->write(bytes); !written)
        return system_text(std::move(written).error(), path);
    // The target is replaced only here; the returns above leave it as it was.
    if (auto committed = writer->commit(); !committed)
        return system_text(std::move(committed).error(), path);
    return {};
}

} // namespace qf::work_groups

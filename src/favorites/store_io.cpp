#include "favorites/store_io.h"

#include "common/file_io.h"
#include "common/text.h"

#include <chrono>

namespace qf::favorites::detail {

namespace fs = std::filesystem;

namespace {

std::string without_prefix(std::string const& message, std::string const& prefix)
{
    return message.starts_with(prefix) ? message.substr(prefix.size()) : message;
}

} // namespace

Result<std::optional<std::string>> read_store(fs::path const& file, std::string_view store)
{
    auto bytes = read_file_if_exists(file);
    if (!bytes)
        return Error { "Failed to read " + std::string(store) + ": "
            + without_prefix(bytes.error().message, "Failed to read " + file.string() + ": ") };
    return bytes;
}

Result<void> write_store(fs::path const& file, std::string_view store, std::string_view bytes)
{
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec)
        return Error { "Failed to create " + std::string(store)
            + " directory: " + os_error_text(ec.value()) };
    auto const prefix = "Failed to write " + file.string() + ": ";
    auto fail = [&](Error const& error) {
        return Error { "Failed to write " + std::string(store) + ": "
            + without_prefix(error.message, prefix) };
    };
    auto writer = AtomicWrite::create(file);
    if (!writer)
        return fail(writer.error());
    if (auto written = writer->write(bytes); !written)
        return fail(written.error());
    if (auto committed = writer->commit(); !committed)
        return fail(committed.error());
    return {};
}

std::uint64_t now_ms()
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

} // namespace qf::favorites::detail

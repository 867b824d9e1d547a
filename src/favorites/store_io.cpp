/*
 * Puts the store's name into the error texts around whole-file reads and replacements, and
 * supplies the current time in milliseconds.
 */
#include "favorites/store_io.h"

#include "common/file_io.h"
#include "common/text.h"

#include <chrono>

namespace qf::favorites::detail {

namespace fs = std::filesystem;

Result<std::optional<std::string>> read_store(fs::path const& file, std::string_view store)
{
    return read_file_if_exists(file, "Failed to read " + std::string(store) + ": ");
}

Result<void> write_store(fs::path const& file, std::string_view store, std::string_view bytes)
{
    std::error_code ec;
    // A folder that already exists is no error, so this can run on every write.
    fs::create_directories(file.parent_path(), ec);
    if (ec)
        return Error { "Failed to create " + std::string(store)
            + " directory: " + os_error_text(ec.value()) };
    return replace_file(file, bytes, { .error_prefix = "Failed to write " + std::string(store) + ": " });
}

std::uint64_t now_ms()
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                  .count();
    // A clock set before 1970 gives a negative count, which the cast would turn into a huge one.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

} // namespace qf::favorites::detail

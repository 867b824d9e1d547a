#include "common/json_store.h"

#include "common/file_io.h"

#include <map>
#include <memory>

namespace qf {

std::mutex& store_mutex(std::filesystem::path const& file)
{
    static std::mutex registry_mutex; // Guards registry.
    static std::map<std::string, std::unique_ptr<std::mutex>> registry;
    std::scoped_lock lock(registry_mutex);
    auto& slot = registry[file.lexically_normal().string()];
    if (!slot)
        slot = std::make_unique<std::mutex>();
    return *slot;
}

StoreLock::StoreLock(std::filesystem::path const& file)
    : m_lock(store_mutex(file))
{
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // What a killed write of this folder's stores left goes when the first of them is opened.
    remove_stale_temps(file.parent_path());
    auto lock_path = file;
    lock_path += ".lock";
    if (auto process_lock = FileLock::acquire(lock_path, FileLock::Wait::Block))
        m_process_lock.emplace(std::move(process_lock).value());
}

} // namespace qf

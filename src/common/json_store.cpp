#include "common/json_store.h"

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

} // namespace qf

#pragma once

// Drives (mounted volumes on this host), the free space of a path's volume, and the network shares.

#include "common/json.h"
#include "common/result.h"
#include "navigator/host.h"

#include <string>

namespace qf::navigator {

Result<Json> list_drives_worker(platform::FileSystemHost const& files);
Result<Json> disk_space_worker(platform::FileSystemHost const& files, std::string const& path);
Result<Json> network_shares_worker(platform::FileSystemHost const& files);

} // namespace qf::navigator

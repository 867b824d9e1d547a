#pragma once

// Unpacking a pack's zip archive into a private folder, within the host's archive limits.

#include "common/result.h"

#include <filesystem>
#include <string>

namespace qf::extension_host {
struct ArchiveLimits;
}

namespace qf::extension_host::detail {

// Unpacks the archive at `source` into `folder` (which exists and is empty). A pack keeps no links: one that
// leads inside the archive is left out, one that leads anywhere else refuses the archive, as do an entry
// that would land outside the folder and an archive beyond the limits.
Result<void> extract_pack_archive(
    ArchiveLimits const& limits, std::string const& source, std::filesystem::path const& folder);

} // namespace qf::extension_host::detail

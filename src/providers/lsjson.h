#pragma once

// Reads the output of `rclone lsjson` straight into listing rows. A folder of many files gives megabytes
// of output; the rows are taken from the reader's events as they come, without a value tree of the whole
// document in between.

#include "common/result.h"
#include "providers/records.h"
#include "providers/uri.h"

#include <string_view>
#include <vector>

namespace qf::providers {

// The rows of an lsjson array, in array order, for the listing of `parent`. An element counts when it is
// an object whose "Name" is a non-empty string; "IsDir" is its boolean or false, "Size" a non-negative
// integer or 0 (always 0 for a folder); of a key given twice in one element the last one counts; every
// other key is passed over. Text that is not one JSON document fails with "Invalid rclone lsjson: "
// and the reader's description of the fault; a document that is not an array fails with
// "rclone lsjson did not return an array".
Result<std::vector<ProviderEntry>> read_lsjson_entries(std::string_view output, ProviderUri const& parent);

} // namespace qf::providers

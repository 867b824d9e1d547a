#pragma once

// Reads the output of `rclone lsjson` straight into listing rows. A folder of many files gives megabytes
// of output; the rows are taken from the reader's events as they come, without a value tree of the whole
// document in between.

#include "common/result.h"
#include "providers/records.h"
#include "providers/uri.h"

#include <cstddef>
#include <memory>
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

// The same rows read while rclone still writes its output: each piece is kept (up to `max_bytes`, as the
// output of a run is) and the rows of its complete lines are read at once, so little is left to read when
// rclone ends. finish() gives what read_lsjson_entries gives for the whole output made valid UTF-8: text
// the pass cannot vouch for is read whole at the end by it.
class LsjsonStream {
public:
    LsjsonStream(ProviderUri const& parent, std::size_t max_bytes);
    ~LsjsonStream();
    LsjsonStream(LsjsonStream const&) = delete;
    LsjsonStream& operator=(LsjsonStream const&) = delete;

    void add(std::string_view piece);
    Result<std::vector<ProviderEntry>> finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace qf::providers

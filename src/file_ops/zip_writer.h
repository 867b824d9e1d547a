#pragma once

// A zip writer that streams each entry into the archive as it is added: every file is opened once, read
// in blocks, deflated through one compressor reused for all entries, and written through one output
// buffer. Only the central directory's records stay in memory until the end. Archives past the limits of
// the plain format (65,535 entries, 4 GiB) get the zip64 records.

#include "common/result.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <sys/types.h>

namespace qf::file_ops::zip_impl {

class ZipWriter {
public:
    // Writes into `fd`, which the writer neither owns nor closes.
    explicit ZipWriter(int fd);
    ~ZipWriter();
    ZipWriter(ZipWriter const&) = delete;
    ZipWriter& operator=(ZipWriter const&) = delete;

    // A file entry of the content read from `source_fd` until its end, deflated at level 6. `size_hint`
    // is the size the file had when it was looked at. Errors: "Failed to start zip entry: …",
    // "Failed to read {source}: …", "Failed to write zip entry: …".
    Result<void> add_file(std::string const& name, int source_fd, std::string const& source,
        std::uint64_t size_hint, std::time_t mtime, mode_t mode);
    // A folder entry; `name` ends with "/". Error: "Failed to add directory: …".
    Result<void> add_dir(std::string const& name, std::time_t mtime, mode_t mode);
    // The central directory and the end records. Error: "Failed to finish zip: …".
    Result<void> finish();

private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace qf::file_ops::zip_impl

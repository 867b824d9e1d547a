#pragma once

// What setting read-only took: the write bits removed from an entry, kept per device and inode in the
// local application data folder, so that clearing read-only gives those bits back and no others. The
// memory is a help, never a condition: when it cannot be read or written, clearing falls back to the
// read bits under the umask.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qf::navigator {

struct EntryIdentity {
    std::uint64_t device { 0 };
    std::uint64_t inode { 0 };
};

// The file of the memory inside a data folder.
std::filesystem::path write_bits_memory_file(std::filesystem::path const& data_dir);

// Remembers that the entry lost `taken` write bits and was left with `readonly_mode` (permission bits).
void remember_taken_write_bits(
    std::filesystem::path const& data_dir, EntryIdentity id, unsigned taken, unsigned readonly_mode);

// The remembered bits of the entry when it still has the mode read-only left it with; the record is
// dropped either way.
std::optional<unsigned> take_remembered_write_bits(
    std::filesystem::path const& data_dir, EntryIdentity id, unsigned mode);

// The write bits clearing read-only adds to `mode`: the remembered ones, else write where there is read,
// within the umask; the owner's at least.
unsigned write_bits_to_give_back(std::optional<unsigned> remembered, unsigned mode, unsigned umask);

} // namespace qf::navigator

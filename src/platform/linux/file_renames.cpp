/*
 * Renames the kernel carries out as one atomic step; false covers every failure, including a
 * filesystem without support for the flag, and errno tells which.
 */
#include "platform/file_renames.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>

namespace qf::platform {

bool rename_noreplace(std::string const& from, std::string const& to)
{
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool rename_exchange(std::string const& a, std::string const& b)
{
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

} // namespace qf::platform

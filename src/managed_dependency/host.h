#pragma once

// The host's parts the managed dependencies use: the platform's capabilities and shared runtimes, the file
// mode of a stored program, and ending a started process tree. Held by reference: the parts outlive every
// use, and the struct is cheap to copy into a background task.

namespace qf::platform {
class FileSystemHost;
class HostInfo;
class Programs;
} // namespace qf::platform

namespace qf::managed_dependency {

struct DependencyHost {
    platform::HostInfo const& info;
    platform::FileSystemHost const& files;
    platform::Programs const& programs;
};

} // namespace qf::managed_dependency

#include "platform/program_modules.h"

#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace qf::platform {

namespace {

std::filesystem::path program_folder()
{
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
}

// Beside the program, else where the install rules put the modules of a program in {prefix}/bin.
std::filesystem::path module_path(char const* file)
{
    auto folder = program_folder();
    auto beside = folder / file;
    std::error_code ec;
    if (std::filesystem::exists(beside, ec))
        return beside;
    auto installed = folder.parent_path() / "lib" / "quenfold" / file;
    return std::filesystem::exists(installed, ec) ? installed : beside;
}

struct Loaded {
    void* entry { nullptr };
    std::string failure;
};

} // namespace

Result<void*> program_module_entry(char const* file, char const* entry, char const* what)
{
    static std::mutex mutex;
    static std::map<std::string, Loaded> loaded;
    std::lock_guard lock(mutex);
    auto [it, first] = loaded.try_emplace(std::string(file) + '\n' + entry);
    if (first) {
        auto path = module_path(file);
        // The module stays loaded for the life of the process: its functions are handed out as plain
        // pointers. The module itself is linked to bind at load (a reference it cannot resolve refuses the
        // load here); the system libraries it brings bind their calls when first made, as they do in any
        // program that links them, instead of a few thousand lookups at load for calls never made.
        void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!handle) {
            char const* why = ::dlerror();
            it->second.failure
                = std::string("The ") + what + " cannot be loaded: " + (why ? why : path.string());
        } else if (auto symbol = ::dlsym(handle, entry); !symbol) {
            it->second.failure
                = std::string("The ") + what + " cannot be loaded: " + path.string() + " has no entry table";
        } else {
            it->second.entry = symbol;
        }
    }
    if (!it->second.entry)
        return Error { it->second.failure };
    return it->second.entry;
}

} // namespace qf::platform

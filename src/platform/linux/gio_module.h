#pragma once

// The desktop's application registry and the session bus go through GIO, in a module of its own, loaded
// the first time either is asked.

#include "platform/linux/app_menu.h"
#include "platform/linux/session_bus.h"

namespace qf::platform {

struct GioModule {
    Result<std::vector<linux_host::AppChoice>> (*app_choices_for_path)(std::string const& path);
    Result<void> (*launch_app_on_path)(std::string const& app_id, std::string const& path);
    bool (*session_bus_name_has_owner)(std::string const& name);
    bool (*session_bus_name_available)(std::string const& name);
    bool (*previewer_available)();
    Result<void> (*previewer_show)(std::string const& uri);
    Result<void> (*previewer_close)();
    Result<void> (*file_manager_show_items)(std::vector<std::string> const& uris);
};

inline constexpr char const* GIO_MODULE_FILE = "libqf-gio.so";

namespace gio_impl {

Result<std::vector<linux_host::AppChoice>> app_choices_for_path(std::string const& path);
Result<void> launch_app_on_path(std::string const& app_id, std::string const& path);
bool session_bus_name_has_owner(std::string const& name);
bool session_bus_name_available(std::string const& name);
bool previewer_available();
Result<void> previewer_show(std::string const& uri);
Result<void> previewer_close();
Result<void> file_manager_show_items(std::vector<std::string> const& uris);

} // namespace gio_impl

} // namespace qf::platform

// The module's one exported symbol.
extern "C" qf::platform::GioModule const* qf_gio_module_v1();

// The application registry and the session bus, through the GIO module.

#include "platform/linux/gio_module.h"
#include "platform/program_modules.h"

namespace qf::platform::linux_host {

namespace {

// The first call loads the module and concurrent callers wait for it. The result is kept for the
// life of the process, an error included, so a failed load is not tried again.
Result<GioModule const*> gio()
{
    static auto const module
        = program_module<GioModule>(GIO_MODULE_FILE, "qf_gio_module_v1", "desktop integration module");
    return module;
}

} // namespace

Result<std::vector<AppChoice>> app_choices_for_path(std::string const& path)
{
    // QF_TRY hands a load error straight to the caller, so the table is used only once the module
    // is there.
    auto module = QF_TRY(gio());
    return module->app_choices_for_path(path);
}

Result<void> launch_app_on_path(std::string const& app_id, std::string const& path)
{
    auto module = QF_TRY(gio());
    return module->launch_app_on_path(app_id, path);
}

bool session_bus_name_has_owner(std::string const& name)
{
    // A bool has no room for the load error: without the module the answer is false, the same as
    // for a name without an owner.
    auto module = gio();
    return module && (*module)->session_bus_name_has_owner(name);
}

bool session_bus_name_available(std::string const& name)
{
    auto module = gio();
    return module && (*module)->session_bus_name_available(name);
}

Result<void> file_manager_show_items(std::vector<std::string> const& uris)
{
    auto module = QF_TRY(gio());
    return module->file_manager_show_items(uris);
}

bool GnomePreviewer::available()
{
    auto module = gio();
    return module && (*module)->previewer_available();
}

Result<void> GnomePreviewer::show(std::string const& uri)
{
    auto module = QF_TRY(gio());
    return module->previewer_show(uri);
}

Result<void> GnomePreviewer::close()
{
    auto module = QF_TRY(gio());
    return module->previewer_close();
}

} // namespace qf::platform::linux_host

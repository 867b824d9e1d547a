// The GIO module: the desktop's applications for a file.

#include "platform/linux/gio_module.h"
#include "platform/linux/gobject_ptr.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

namespace qf::platform::gio_impl {

using linux_host::AppChoice;
using linux_host::GCharPtr;
using linux_host::GErrorSlot;
using linux_host::GObjectPtr;

namespace {

Result<std::string> content_type_of(std::string const& path)
{
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GErrorSlot error;
    GObjectPtr<GFileInfo> info(g_file_query_info(
        file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, error.out()));
    if (!info)
        return Error { error.message_or("the file cannot be read") };
    char const* type = g_file_info_get_content_type(info.get());
    return std::string(type ? type : "application/octet-stream");
}

} // namespace

Result<std::vector<AppChoice>> app_choices_for_path(std::string const& path)
{
    auto type = QF_TRY(content_type_of(path));
    std::vector<AppChoice> out;
    GObjectPtr<GAppInfo> fallback(g_app_info_get_default_for_type(type.c_str(), FALSE));
    std::string default_id
        = fallback && g_app_info_get_id(fallback.get()) ? g_app_info_get_id(fallback.get()) : "";
    // Every application the MIME associations name for the type, also one whose entry is kept out of
    // the menus (NoDisplay): the desktop's own opener starts it, so it is offered and started here too.
    GList* apps = g_app_info_get_all_for_type(type.c_str());
    for (GList* item = apps; item; item = item->next) {
        auto* app = static_cast<GAppInfo*>(item->data);
        char const* id = g_app_info_get_id(app);
        if (!id)
            continue;
        AppChoice choice { id, g_app_info_get_name(app) ? g_app_info_get_name(app) : id, id == default_id };
        if (choice.is_default)
            out.insert(out.begin(), std::move(choice));
        else
            out.push_back(std::move(choice));
    }
    g_list_free_full(apps, g_object_unref);
    // A default named only in the default list, not among the type's applications, still comes first.
    if (!default_id.empty() && (out.empty() || !out.front().is_default)) {
        char const* name = g_app_info_get_name(fallback.get());
        out.insert(out.begin(), AppChoice { default_id, name ? name : default_id, true });
    }
    return out;
}

namespace {

// One argument of a desktop entry's Exec line with its field codes expanded for one local file; false when
// the argument is a code that expands to nothing (an icon or name the program does not need).
bool expand_exec_argument(std::string const& arg, GDesktopAppInfo* app, std::string const& path,
    std::string const& uri, std::vector<std::string>& out)
{
    if (arg == "%i" || arg == "%c" || arg == "%d" || arg == "%D" || arg == "%n" || arg == "%N" || arg == "%v"
        || arg == "%m")
        return false;
    std::string text;
    for (size_t i = 0; i < arg.size(); ++i) {
        if (arg[i] != '%' || i + 1 == arg.size()) {
            text += arg[i];
            continue;
        }
        char code = arg[++i];
        if (code == 'f' || code == 'F')
            text += path;
        else if (code == 'u' || code == 'U')
            text += uri;
        else if (code == 'k') {
            if (char const* file = g_desktop_app_info_get_filename(app))
                text += file;
        } else if (code == '%')
            text += '%';
    }
    out.push_back(std::move(text));
    return true;
}

} // namespace

Result<void> launch_app_on_path(std::string const& app_id, std::string const& path)
{
    GObjectPtr<GDesktopAppInfo> app(g_desktop_app_info_new(app_id.c_str()));
    if (!app)
        return Error { "no application " + app_id };
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GErrorSlot error;
    // A terminal program needs the terminal GIO finds for it.
    if (g_desktop_app_info_get_boolean(app.get(), "Terminal")) {
        GList files { file.get(), nullptr, nullptr };
        if (!g_app_info_launch(G_APP_INFO(app.get()), &files, nullptr, error.out()))
            return Error { error.message_or("the application cannot be started") };
        return {};
    }
    // Otherwise started here from its own Exec line rather than through GIO's launcher, which runs the
    // program from a wrapper and reports success even when the program then cannot start.
    GCharPtr exec(g_desktop_app_info_get_string(app.get(), "Exec"));
    if (!exec || !*exec)
        return Error { "the application has no command" };
    gchar** parsed = nullptr;
    if (!g_shell_parse_argv(exec.get(), nullptr, &parsed, error.out()))
        return Error { error.message_or("the application's command cannot be read") };
    GCharPtr uri(g_file_get_uri(file.get()));
    std::vector<std::string> argv;
    for (gchar** arg = parsed; *arg; ++arg)
        expand_exec_argument(*arg, app.get(), path, uri ? uri.get() : path, argv);
    g_strfreev(parsed);
    if (argv.empty())
        return Error { "the application has no command" };
    std::vector<char*> pointers;
    for (auto& arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    // Without a reaping flag GLib starts the program through an intermediate child, so nothing is left to
    // wait for; a program that cannot be executed is reported here.
    if (!g_spawn_async(
            nullptr, pointers.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, error.out()))
        return Error { error.message_or("the application cannot be started") };
    return {};
}

} // namespace qf::platform::gio_impl

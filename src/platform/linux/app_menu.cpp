// The GIO module: the desktop's applications for a file.

#include "platform/linux/gio_module.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

namespace qf::platform::gio_impl {

using linux_host::AppChoice;

namespace {

struct Unref {
    void operator()(void* object) const
    {
        if (object)
            g_object_unref(object);
    }
};

std::string take_error(GError* error, char const* fallback)
{
    std::string text = error ? error->message : fallback;
    if (error)
        g_error_free(error);
    return text;
}

Result<std::string> content_type_of(std::string const& path)
{
    std::unique_ptr<GFile, Unref> file(g_file_new_for_path(path.c_str()));
    GError* error = nullptr;
    std::unique_ptr<GFileInfo, Unref> info(g_file_query_info(
        file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, &error));
    if (!info)
        return Error { take_error(error, "the file cannot be read") };
    char const* type = g_file_info_get_content_type(info.get());
    return std::string(type ? type : "application/octet-stream");
}

} // namespace

Result<std::vector<AppChoice>> app_choices_for_path(std::string const& path)
{
    auto type = QF_TRY(content_type_of(path));
    std::vector<AppChoice> out;
    std::unique_ptr<GAppInfo, Unref> fallback(g_app_info_get_default_for_type(type.c_str(), FALSE));
    std::string default_id
        = fallback && g_app_info_get_id(fallback.get()) ? g_app_info_get_id(fallback.get()) : "";
    GList* apps = g_app_info_get_all_for_type(type.c_str());
    for (GList* item = apps; item; item = item->next) {
        auto* app = static_cast<GAppInfo*>(item->data);
        char const* id = g_app_info_get_id(app);
        if (!id || !g_app_info_should_show(app))
            continue;
        AppChoice choice { id, g_app_info_get_name(app) ? g_app_info_get_name(app) : id, id == default_id };
        if (choice.is_default)
            out.insert(out.begin(), std::move(choice));
        else
            out.push_back(std::move(choice));
    }
    g_list_free_full(apps, g_object_unref);
    return out;
}

Result<void> launch_app_on_path(std::string const& app_id, std::string const& path)
{
    std::unique_ptr<GDesktopAppInfo, Unref> app(g_desktop_app_info_new(app_id.c_str()));
    if (!app)
        return Error { "no application " + app_id };
    std::unique_ptr<GFile, Unref> file(g_file_new_for_path(path.c_str()));
    GList files { file.get(), nullptr, nullptr };
    GError* error = nullptr;
    if (!g_app_info_launch(G_APP_INFO(app.get()), &files, nullptr, &error))
        return Error { take_error(error, "the application cannot be started") };
    return {};
}

} // namespace qf::platform::gio_impl

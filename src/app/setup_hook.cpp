#include "app/setup_hook.h"

#include "app/desktop.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace qf::app {

namespace {

std::mutex s_reader_mutex; // Guards s_reader.
SettingBoolReader s_reader;

} // namespace

void SetupHook::add(SetupSlot slot, std::string name, SetupStep step)
{
    m_steps.push_back({ slot, std::move(name), std::move(step) });
    std::stable_sort(
        m_steps.begin(), m_steps.end(), [](Entry const& a, Entry const& b) { return a.slot < b.slot; });
}

Result<void> SetupHook::run(SetupContext& context) const
{
    bool favorite_handled = false;
    for (auto const& entry : m_steps) {
        if (entry.slot == SetupSlot::AddFavorite) {
            if (!context.options.add_favorite)
                continue;
            favorite_handled = true;
        }
        auto result = entry.step(context);
        if (!result)
            return result;
    }
    if (context.options.add_favorite) {
        if (!favorite_handled)
            std::fputs(
                "QFD favorites shell verb failed: favorites are not available in this build\n", stderr);
        if (!context.options.primary_instance && context.desktop)
            context.desktop->quit();
    }
    return {};
}

std::vector<std::string> SetupHook::step_names() const
{
    std::vector<std::string> names;
    for (auto const& entry : m_steps)
        names.push_back(entry.name);
    return names;
}

void set_setting_bool_reader(SettingBoolReader reader)
{
    std::scoped_lock lock(s_reader_mutex);
    s_reader = std::move(reader);
}

bool read_setting_bool(std::string const& key, bool fallback)
{
    SettingBoolReader reader;
    {
        std::scoped_lock lock(s_reader_mutex);
        reader = s_reader;
    }
    return reader ? reader(key, fallback) : fallback;
}

bool startup_reveal_for(StartupOptions const& options)
{
    if (!options.autostart)
        return true;
    return !read_setting_bool("core.launchAtStartupHidden", false);
}

} // namespace qf::app

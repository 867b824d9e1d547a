/*
 * Forwards one lookup to the settings reader and keeps no state itself.
 */
#include "projects/projects_root_setting.h"

#include "settings/settings_store.h"

namespace qf::projects {

std::string projects_root_setting(settings::SettingReader const& settings)
{
    return settings.read_string("core.projectsRoot");
}

} // namespace qf::projects

#pragma once

#include <string>

namespace qf::settings {
class SettingReader;
}

namespace qf::projects {

// The stored value of the setting `core.projectsRoot` ("" when unset, the schema's default). Every
// projects command reads it anew, as the settings store wants.
std::string projects_root_setting(settings::SettingReader const& settings);

} // namespace qf::projects

#include "projects/projects_root_setting.h"

namespace qf::projects {

// FIXME: read `core.projectsRoot` through the settings store once it is part of the build; until then
// the schema's default applies, which puts the Projects Root in the configuration folder.
std::string projects_root_setting() { return std::string(); }

} // namespace qf::projects

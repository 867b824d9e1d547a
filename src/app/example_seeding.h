#pragma once

// Seeds one example work group and two example workspaces on the first start. The marker file
// "examples-seeded.json" in the configuration folder records that it has been done; until an attempt
// gets to its end, every start tries again, re-creating only what is missing. The set-up hook reports an
// error as "example presets seed failed: {}" and goes on.

#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>

namespace qf::platform {
class HostInfo;
class PathRules;
} // namespace qf::platform

namespace qf::settings {
class SettingReader;
}

namespace qf::app {

struct SeedInputs {
    std::filesystem::path config_dir;
    std::string projects_root_setting; // the stored `core.projectsRoot`
    std::optional<std::filesystem::path> home; // none: nothing is seeded yet
    std::string language = "en"; // the interface language of this start: the examples' texts are in it
};

// The example folders are written in the normal form of the host's path `rules`.
Result<void> seed_examples_once(platform::PathRules const& rules, SeedInputs const& inputs);
// Resolves the configuration folder, the settings `core.projectsRoot` and `core.language` through
// `settings`, the home folder through the host's `info`.
Result<void> seed_examples_once(platform::HostInfo const& info, platform::PathRules const& rules,
    settings::SettingReader const& settings);

} // namespace qf::app

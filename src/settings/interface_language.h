#pragma once

// The interface language, for the few texts the back end writes in the user's language (the example
// data of the first start). It follows the page's rule: the setting `core.language` when it names one of
// the six languages, the host's preferred languages when it is "system", English otherwise.

#include <string>
#include <string_view>
#include <vector>

namespace qf::settings {

class SettingReader;

// One of "en", "zh-CN", "zh-TW", "ja", "de", "fr": the first tag (a language tag or a POSIX locale name)
// that names one of them; English when none does.
std::string detect_language(std::vector<std::string> const& tags);

// The language of a value of `core.language`, with `preferred` standing in for the host's languages.
std::string resolve_interface_language(std::string_view setting, std::vector<std::string> const& preferred);

// The locale of the process's messages as POSIX chooses it: LC_ALL, else LC_MESSAGES, else LANG, the
// first that is set and not empty. Empty when none is.
std::vector<std::string> environment_languages();

// The language of the stored `core.language` (its default "system" when absent) on this host.
std::string interface_language(SettingReader const& settings);

} // namespace qf::settings

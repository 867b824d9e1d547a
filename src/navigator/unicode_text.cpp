#include "navigator/unicode_text.h"

#include "common/text.h"
#include "navigator/unicode_module.h"
#include "platform/program_modules.h"

#include <cstdio>

namespace qf::navigator {

std::string unicode_lower(std::string_view text)
{
    bool ascii = true;
    for (unsigned char c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return ascii_lower(text);
    // Loaded once; without the module (a broken installation) only ASCII letters change, said once on the
    // error output.
    static auto const module = [] {
        auto loaded = platform::program_module<UnicodeModule>(
            UNICODE_MODULE_FILE, "qf_unicode_module_v1", "Unicode module");
        if (!loaded)
            std::fprintf(stderr, "quenfold: %s\n", loaded.error().message.c_str());
        return loaded;
    }();
    return module ? (*module)->lower(text) : ascii_lower(text);
}

} // namespace qf::navigator

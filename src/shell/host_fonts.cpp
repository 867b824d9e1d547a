/*
 * Asks fontconfig about one candidate family after another and stops at the first that has an
 * installed font.
 */
#include "shell/host_fonts.h"

#include <fontconfig/fontconfig.h>

namespace qf::shell {

std::string first_installed_face(std::span<std::string_view const> faces)
{
    FcObjectSet* wanted = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (!wanted)
        return {};
    std::string found;
    for (auto face : faces) {
        FcPattern* pattern = FcPatternCreate();
        if (!pattern)
            break;
        // A string_view need not end in a null, which fontconfig's text call relies on, hence the
        // copy.
        std::string const name(face);
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<FcChar8 const*>(name.c_str()));
        FcFontSet* fonts = FcFontList(nullptr, pattern, wanted);
        bool const installed = fonts && fonts->nfont > 0;
        if (fonts)
            FcFontSetDestroy(fonts);
        // Freed before the break, so an early match leaks nothing.
        FcPatternDestroy(pattern);
        if (installed) {
            found = name;
            break;
        }
    }
    FcObjectSetDestroy(wanted);
    return found;
}

} // namespace qf::shell

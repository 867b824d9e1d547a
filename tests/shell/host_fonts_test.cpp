#include "shell/host_fonts.h"

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using qf::shell::first_installed_face;

// fontconfig keeps its configuration until it is told to let go, which the leak check would report.
class HostFonts : public ::testing::Test {
protected:
    void TearDown() override { FcFini(); }
};

// A family fontconfig has, named as fontconfig lists it.
std::string some_installed_family()
{
    std::string family;
    FcPattern* all = FcPatternCreate();
    FcObjectSet* wanted = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, all, wanted);
    FcChar8* name = nullptr;
    if (fonts && fonts->nfont > 0
        && FcPatternGetString(fonts->fonts[0], FC_FAMILY, 0, &name) == FcResultMatch)
        family = reinterpret_cast<char const*>(name);
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(wanted);
    FcPatternDestroy(all);
    return family;
}

TEST_F(HostFonts, TakesTheFirstFaceTheHostHasInTheStacksOrder)
{
    auto const family = some_installed_family();
    if (family.empty())
        GTEST_SKIP() << "fontconfig lists no font here";
    // fontconfig would substitute some face for a missing one when matching: listing does not.
    std::vector<std::string_view> faces { "Quenfold Missing Face", family, "DejaVu Sans" };
    EXPECT_EQ(first_installed_face(faces), family);
    std::vector<std::string_view> later { "Quenfold Missing Face", "Quenfold Missing Face 2", family };
    EXPECT_EQ(first_installed_face(later), family);
}

TEST_F(HostFonts, AnswersNothingWhenTheHostHasNoneOfTheFaces)
{
    std::vector<std::string_view> faces { "Quenfold Missing Face", "Quenfold Missing Face 2" };
    EXPECT_EQ(first_installed_face(faces), "");
    EXPECT_EQ(first_installed_face({}), "");
}

} // namespace

// Build tool: renders the scalable application icon at the sizes of the hicolor icon theme.
//   qf-render-icon ICON.svg OUT_DIR SIZE...
// writes OUT_DIR/{SIZE}x{SIZE}/apps/com.quenfold.app.png for each size (gdk-pixbuf and its SVG loader).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <string>

// Renders one SVG into a square PNG for each size in argument order, stopping at the first failure
// and leaving the icons already written in place. The exit code is 2 for bad arguments and 1 when
// reading or writing fails.
int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: qf-render-icon ICON.svg OUT_DIR SIZE...\n", stderr);
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        // Text that does not start with a number gives 0, so the check below refuses it along with
        // negative sizes.
        int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "qf-render-icon: not a size: %s\n", argv[i]);
            return 2;
        }
        GError* error = nullptr;
        // FALSE drops the aspect ratio, so the image fills the whole square.
        GdkPixbuf* image = gdk_pixbuf_new_from_file_at_scale(argv[1], size, size, FALSE, &error);
        if (!image) {
            std::fprintf(stderr, "qf-render-icon: %s: %s (the SVG loader comes with librsvg2-common)\n",
                argv[1], error ? error->message : "cannot be read");
            return 1;
        }
        auto name = std::to_string(size) + "x" + std::to_string(size);
        auto folder = std::filesystem::path(argv[2]) / name / "apps";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        auto out = folder / "com.quenfold.app.png";
        // The folder's error is tested first: on failure no save is tried, error stays null and
        // the message comes from ec.
        if (ec || !gdk_pixbuf_save(image, out.c_str(), "png", &error, nullptr)) {
            std::fprintf(stderr, "qf-render-icon: cannot write %s: %s\n", out.c_str(),
                error ? error->message : ec.message().c_str());
            return 1;
        }
        g_object_unref(image);
    }
    return 0;
}

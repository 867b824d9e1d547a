// qf-screenshot OUT.png [SECONDS]: waits until the screen shows our window revealed and painted (most of
// the screen the window's #F3F3F3 background, plus dark text inside it), then saves the whole screen as a
// PNG. Exits 0 when it saw that, 1 when the time ran out (the last picture is saved all the same).

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

struct Counts {
    long background { 0 }, text { 0 }, total { 0 };
};

// Background pixels over the whole screen; text pixels only inside the box that the background spans
// (the window), so that a dark screen around the window does not count as text.
Counts count(GdkPixbuf* image)
{
    Counts counts;
    int width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
    int stride = gdk_pixbuf_get_rowstride(image), channels = gdk_pixbuf_get_n_channels(image);
    guchar const* pixels = gdk_pixbuf_read_pixels(image);
    auto at = [&](int x, int y) { return pixels + y * stride + x * channels; };
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            guchar const* p = at(x, y);
            if (p[0] == 243 && p[1] == 243 && p[2] == 243) {
                ++counts.background;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
            ++counts.total;
        }
    }
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            guchar const* p = at(x, y);
            if (p[0] < 100 && p[1] < 100 && p[2] < 100)
                ++counts.text;
        }
    }
    return counts;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || !gtk_init_check(nullptr, nullptr)) {
        std::fputs("usage: qf-screenshot OUT.png [SECONDS] (needs a display)\n", stderr);
        return 2;
    }
    double seconds = argc > 2 ? std::atof(argv[2]) : 60;
    auto deadline
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    GdkWindow* root = gdk_get_default_root_window();
    int width = gdk_window_get_width(root), height = gdk_window_get_height(root);
    GdkPixbuf* image = nullptr;
    Counts counts;
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        if (image)
            g_object_unref(image);
        image = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
        if (image) {
            counts = count(image);
            seen = counts.background * 3 > counts.total && counts.text > 200;
        }
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    if (!image) {
        std::fputs("qf-screenshot: cannot read the screen\n", stderr);
        return 1;
    }
    GError* error = nullptr;
    if (!gdk_pixbuf_save(image, argv[1], "png", &error, nullptr)) {
        std::fprintf(stderr, "qf-screenshot: %s\n", error->message);
        return 1;
    }
    std::printf("qf-screenshot: %ld of %ld pixels background, %ld text\n", counts.background, counts.total,
        counts.text);
    g_object_unref(image);
    return seen ? 0 : 1;
}

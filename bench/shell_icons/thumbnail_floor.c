// The floor of a cold thumbnail: the least a program does that makes the freedesktop cache's thumbnail of
// each picture it is given, in one process and one after the other. For each file: its URI and the MD5
// name of it, the picture decoded in one pass of gdk-pixbuf's loader, which is told to scale it into the
// "normal" bucket (128 px, the bucket of a 96 px thumbnail) once it has read the size, and turned by its
// orientation tag; the PNG with the URI, modification time, size and MIME type chunks, written to a
// temporary name in the bucket and renamed over the thumbnail's name (the cache's own rule: a reader never
// sees a half-written file). Pictures that fit are decoded as they are.
// The program's shell_icon_get_many does this for a picture it has no thumbnail of, and around it its own
// start, the look into the cache first and the answer to the page. It writes how many it made.
//   thumbnail-floor PICTURE ...   (the cache under $XDG_CACHE_HOME/thumbnails, else ~/.cache/thumbnails)

#include <glib/gstdio.h>

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define EDGE 128

// Into the bucket's square with the picture's aspect, rounded as gdk_pixbuf_new_from_file_at_scale rounds.
static void fit(GdkPixbufLoader* loader, int width, int height, gpointer data)
{
    (void)data;
    if (width <= EDGE && height <= EDGE)
        return;
    if ((double)height * EDGE > (double)width * EDGE) {
        width = (int)(0.5 + (double)width * EDGE / (double)height);
        height = EDGE;
    } else {
        height = (int)(0.5 + (double)height * EDGE / (double)width);
        width = EDGE;
    }
    gdk_pixbuf_loader_set_size(loader, width > 1 ? width : 1, height > 1 ? height : 1);
}

static int make_one(char const* path, char const* bucket)
{
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    char* absolute = path[0] == '/' ? g_strdup(path) : g_build_filename(g_get_current_dir(), path, NULL);
    char* uri = g_filename_to_uri(absolute, NULL, NULL);
    g_free(absolute);
    if (!uri)
        return 0;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "size-prepared", G_CALLBACK(fit), NULL);
    FILE* file = fopen(path, "rb");
    int ok = file != NULL;
    static unsigned char buffer[65536];
    while (ok && !feof(file) && !ferror(file)) {
        size_t length = fread(buffer, 1, sizeof buffer, file);
        ok = length == 0 || gdk_pixbuf_loader_write(loader, buffer, length, NULL);
    }
    if (file)
        fclose(file);
    ok = gdk_pixbuf_loader_close(loader, NULL) && ok;
    GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
    GdkPixbuf* picture = ok && format && gdk_pixbuf_loader_get_pixbuf(loader)
        ? g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader))
        : NULL;
    g_object_unref(loader);
    int made = 0;
    if (picture) {
        GdkPixbuf* oriented = gdk_pixbuf_apply_embedded_orientation(picture);
        char** mimes = gdk_pixbuf_format_get_mime_types(format);
        char mtime[32], size[32];
        snprintf(mtime, sizeof mtime, "%lld", (long long)st.st_mtim.tv_sec);
        snprintf(size, sizeof size, "%lld", (long long)st.st_size);
        char* keys[] = { "tEXt::Thumb::URI", "tEXt::Thumb::MTime", "tEXt::Thumb::Size",
            mimes && mimes[0] ? "tEXt::Thumb::Mime" : NULL, NULL };
        char* values[] = { uri, mtime, size, mimes && mimes[0] ? mimes[0] : NULL, NULL };
        gchar* png = NULL;
        gsize length = 0;
        if (gdk_pixbuf_save_to_bufferv(
                oriented ? oriented : picture, &png, &length, "png", keys, values, NULL)) {
            char* digest = g_compute_checksum_for_string(G_CHECKSUM_MD5, uri, -1);
            char* name = g_strconcat(digest, ".png", NULL);
            char* target = g_build_filename(bucket, name, NULL);
            char* temp = g_strconcat(target, ".XXXXXX", NULL);
            int fd = g_mkstemp_full(temp, O_WRONLY, 0600);
            if (fd >= 0) {
                made = write(fd, png, length) == (ssize_t)length;
                close(fd);
                made = made && rename(temp, target) == 0;
                if (!made)
                    unlink(temp);
            }
            g_free(temp);
            g_free(target);
            g_free(name);
            g_free(digest);
            g_free(png);
        }
        g_strfreev(mimes);
        if (oriented)
            g_object_unref(oriented);
        g_object_unref(picture);
    }
    g_free(uri);
    return made;
}

int main(int argc, char** argv)
{
    char const* cache = getenv("XDG_CACHE_HOME");
    char* root = cache && cache[0] == '/' ? g_build_filename(cache, "thumbnails", NULL)
                                          : g_build_filename(g_get_home_dir(), ".cache", "thumbnails", NULL);
    char* bucket = g_build_filename(root, "normal", NULL);
    if (g_mkdir_with_parents(bucket, 0700) != 0) {
        fprintf(stderr, "thumbnail-floor: cannot make %s\n", bucket);
        return 1;
    }
    int made = 0;
    for (int i = 1; i < argc; ++i)
        made += make_one(argv[i], bucket);
    printf("%d\n", made);
    g_free(bucket);
    g_free(root);
    return made == argc - 1 ? 0 : 1;
}

// Downloads one installer the way the update does (streamed to its file, SHA-256 on the way), so its
// peak memory can be taken with GNU time: update-download URL SHA256 OUT.

#include "app_update/install.h"
#include "platform/http_client.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: update-download URL SHA256 OUT\n", stderr);
        return 2;
    }
    std::vector<qf::app_update::ManifestSource> mirrors { { "bench", argv[1], argv[2], 0, {} } };
    qf::platform::HostHttpClient const http;
    auto done
        = qf::app_update::download_update_package(http, argv[3], mirrors, "bench", "", { "127.0.0.1" }, {});
    if (!done) {
        std::fprintf(stderr, "%s\n", done.error().message.c_str());
        return 1;
    }
    return 0;
}

/*
 * Fills the context's three texts from build-time constants and leaves the window at its declared
 * defaults, either directly or on a short-lived thread.
 */
#include "shell/shell_context.h"

#include "app/version.h"
#include "common/app_paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace qf::shell {

ShellContext build_context()
{
    ShellContext context;
    context.identifier = APP_IDENTIFIER;
    context.product_name = app::PRODUCT_NAME;
    context.version = app::PRODUCT_VERSION;
    return context;
}

ShellContext build_context_on_thread()
{
    struct Slot {
        ShellContext context;
    } slot;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
    pthread_t thread;
    int error = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            static_cast<Slot*>(data)->context = build_context();
            return nullptr;
        },
        &slot);
    pthread_attr_destroy(&attributes);
    // pthread_create returns its error number and does not set errno.
    if (error != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(error));
        std::abort();
    }
    // The thread writes into slot on this stack, so it must finish before slot is read or goes out
    // of scope.
    pthread_join(thread, nullptr);
    return std::move(slot.context);
}

} // namespace qf::shell

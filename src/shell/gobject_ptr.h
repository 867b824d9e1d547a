#pragma once

// Owning wrappers for GLib objects and strings.

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace qf::shell {

struct GObjectUnref {
    void operator()(void* object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template<class T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(void* memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

} // namespace qf::shell

#pragma once

// Owners of GLib's C handles, for the code that calls GLib, GIO, GTK or WebKit (platform/linux and shell):
// GObjectPtr<T> holds one reference of an object, GCharPtr a string to be released with g_free, and
// GErrorSlot the error a call reports through its GError** argument. Header only, so that each program
// module compiles it against its own GLib.

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>

namespace qf::platform::linux_host {

struct GObjectUnref {
    void operator()(void* object) const
    {
        if (object)
            g_object_unref(object);
    }
};

// Owns one reference: the object's creator's (a `_new` call, a `transfer full` return) or one taken with
// `g_object_ref`/`g_object_ref_sink` before it is handed in.
template<class T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// A second reference to an object someone else holds, owned by the result.
template<class T> GObjectPtr<T> add_ref(T* object)
{
    return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct GFree {
    void operator()(void* memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

// The error slot of one GLib call: pass `out()` as its GError** argument; the error is freed with the slot.
// It also owns an error made to be handed to a call (`g_error_new_literal`).
class GErrorSlot {
public:
    GErrorSlot() = default;
    explicit GErrorSlot(GError* error)
        : m_error(error)
    {
    }
    GErrorSlot(GErrorSlot const&) = delete;
    GErrorSlot& operator=(GErrorSlot const&) = delete;
    ~GErrorSlot()
    {
        if (m_error)
            g_error_free(m_error);
    }

    GError** out() { return &m_error; }
    GError* get() const { return m_error; }
    explicit operator bool() const { return m_error != nullptr; }
    // The call's own message, or `fallback` where it failed without saying why.
    std::string message_or(char const* fallback) const { return m_error ? m_error->message : fallback; }

private:
    GError* m_error { nullptr };
};

} // namespace qf::platform::linux_host

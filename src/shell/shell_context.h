#pragma once

// The description of the window and of the page it shows, put together once at start-up.

#include <string>

namespace qf::shell {

// The custom scheme that serves the embedded front end, and the page's origin.
inline constexpr char const* APP_SCHEME = "quenfold";
inline constexpr char const* APP_ORIGIN = "quenfold://app";

struct WindowDescription {
    std::string label { "main" };
    std::string title { "Quenfold" };
    int width { 1100 };
    int height { 720 };
    int min_width { 330 };
    int min_height { 400 };
    bool decorations { false };
    bool visible { false };
    bool maximized { true };
    double background[4] { 243 / 255.0, 243 / 255.0, 243 / 255.0, 1.0 }; // #F3F3F3
    std::string url { "quenfold://app/index.html" };
};

struct ShellContext {
    std::string identifier;
    std::string product_name;
    std::string version;
    WindowDescription window;
};

ShellContext build_context();

// Builds the context on a thread of its own with an 8 MiB stack; a thread that cannot be created ends the
// process.
ShellContext build_context_on_thread();

} // namespace qf::shell

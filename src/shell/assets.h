#pragma once

// The front end's files, built into the program as brotli streams, and the rules that turn a request
// path into one of them. Pure C++ (no GTK): the desktop window and qfd-bridge serve the same files.

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qf::shell {

struct EmbeddedFile {
    std::string_view path; // begins with "/"
    std::span<std::uint8_t const> compressed; // one complete brotli stream
    std::size_t decoded_size;
};

// The files of the front end, sorted by path (generated at build time).
std::span<EmbeddedFile const> embedded_files();

// Only our own origin may provide scripts, styles, images, fonts and connections. Inline styles stay
// allowed (the entry page and the components set style attributes); images may also be data: URLs
// (shell icons arrive that way).
inline constexpr std::string_view CONTENT_SECURITY_POLICY
    = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
      "font-src 'self' data:; connect-src 'self'; media-src 'self' blob:; object-src 'none'; base-uri "
      "'self'; "
      "form-action 'self'; frame-ancestors 'none'";

// "text/html" for .html, "text/javascript" for .js and so on; unknown extensions are octet streams.
std::string_view mime_type_for(std::string_view path);

// Decodes %XX escapes; bytes that do not form UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

class AssetSet {
public:
    explicit AssetSet(std::span<EmbeddedFile const> files);

    // Exact lookup by path (with its leading "/").
    EmbeddedFile const* find(std::string_view path) const;

    struct Resolved {
        EmbeddedFile const* file { nullptr }; // null only when the set has no entry page
        std::string_view mime;
    };
    // Request path (without query) to file: trailing "/" dropped, escapes decoded, leading "/" dropped,
    // empty means "index.html"; then the path, path + ".html", path + "/index.html"; else the entry page.
    Resolved resolve(std::string_view request_path) const;

private:
    std::span<EmbeddedFile const> m_files;
};

// The program's own files.
AssetSet const& embedded_assets();

// The decoded contents of a file; an error only for a damaged stream (a build fault).
Result<std::string> decode_file(EmbeddedFile const& file);

} // namespace qf::shell

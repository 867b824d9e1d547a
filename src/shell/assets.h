#pragma once

// The front end's files, built into the program as brotli streams, and the rules that turn a request
// path into one of them. Pure C++ (no GTK): the desktop window and qfd-bridge serve the same files.

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The paths an entry page names in its src="/…" and href="/…" attributes, in their order: the files it asks
// for before its script runs.
std::vector<std::string> entry_page_references(std::string_view html);

// Files decoded before they are asked for, each handed out once. The window decodes its entry page and the
// files that page names while the web view's processes start, so that those first requests are answered
// without decoding. Not thread-safe: one thread owns it.
class PreparedFiles {
public:
    // Decodes the entry page and the files it names that the set has (a damaged one is left out).
    void prepare(AssetSet const& set, std::string_view entry_path = "/index.html");

    // The decoded file, once; later calls find nothing.
    std::optional<std::string> take(std::string_view path);

private:
    std::vector<std::pair<std::string, std::string>> m_files; // path, contents
};

} // namespace qf::shell

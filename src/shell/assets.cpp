/*
 * Turns request paths into embedded files and their decoded contents. AssetSet only views the file
 * table and finds paths by exact comparison; resolve adds the fallbacks, and decode_file unpacks
 * what was found. PreparedFiles does this ahead of time for the entry page and the files it names,
 * then moves each body out on the first take.
 */
#include "shell/assets.h"

#include "common/text.h"

#include <algorithm>
#include <brotli/decode.h>

namespace qf::shell {

// Only the last path segment is searched, so the dot in "/v1.2/readme" is not taken for an
// extension. The last dot decides, which makes "app.js.map" JSON, and the comparison is
// case-sensitive.
std::string_view mime_type_for(std::string_view path)
{
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return "application/octet-stream";
    auto ext = name.substr(dot + 1);
    struct Entry {
        std::string_view ext, mime;
    };
    static constexpr Entry TYPES[] = {
        { "html", "text/html" },
        { "js", "text/javascript" },
        { "mjs", "text/javascript" },
        { "css", "text/css" },
        { "svg", "image/svg+xml" },
        { "png", "image/png" },
        { "json", "application/json" },
        { "ico", "image/x-icon" },
        { "woff2", "font/woff2" },
        { "woff", "font/woff" },
        { "ttf", "font/ttf" },
        { "txt", "text/plain" },
        { "map", "application/json" },
    };
    for (auto const& entry : TYPES) {
        if (entry.ext == ext)
            return entry.mime;
    }
    return "application/octet-stream";
}

// The UTF-8 repair has to follow the decoding, since one character may be spread over several
// escapes, as in %C3%A9.
std::string percent_decode_lossy(std::string_view text) { return to_valid_utf8(percent_decode(text)); }

AssetSet::AssetSet(std::span<EmbeddedFile const> files)
    : m_files(files)
{
}

EmbeddedFile const* AssetSet::find(std::string_view path) const
{
    auto it = std::find_if(m_files.begin(), m_files.end(), [&](auto const& f) { return f.path == path; });
    return it == m_files.end() ? nullptr : &*it;
}

AssetSet::Resolved AssetSet::resolve(std::string_view request_path) const
{
    if (request_path.ends_with('/'))
        request_path.remove_suffix(1);
    auto path = percent_decode_lossy(request_path);
    if (path.starts_with('/'))
        path.erase(0, 1);
    if (path.empty())
        path = "index.html";
    std::string const key = "/" + path;
    // For "/docs/" the candidates are "/docs", "/docs.html", "/docs/index.html" and "/index.html".
    // The type is taken from the file found, so a page reached without its extension is still
    // text/html.
    for (auto const& candidate : { key, key + ".html", key + "/index.html", std::string("/index.html") }) {
        if (auto const* file = find(candidate))
            return { file, mime_type_for(file->path) };
    }
    return {};
}

AssetSet const& embedded_assets()
{
    static AssetSet const set(embedded_files());
    return set;
}

Result<std::string> decode_file(EmbeddedFile const& file)
{
    std::string out(file.decoded_size, '\0');
    size_t size = out.size();
    auto status = BrotliDecoderDecompress(
        file.compressed.size(), file.compressed.data(), &size, reinterpret_cast<std::uint8_t*>(out.data()));
    // `size` goes in as the buffer's capacity and comes back as the bytes written, so a stream
    // that decodes cleanly but too short is caught too.
    if (status != BROTLI_DECODER_RESULT_SUCCESS || size != file.decoded_size)
        return Error { "embedded file " + std::string(file.path) + " is damaged" };
    return out;
}

// A plain text scan, not an HTML parser: only double-quoted values that start with "/" are seen.
// The space required before the name keeps out attributes such as data-src.
std::vector<std::string> entry_page_references(std::string_view html)
{
    std::vector<std::string> paths;
    for (auto at = html.find("=\"/"); at != std::string_view::npos; at = html.find("=\"/", at + 1)) {
        auto name = html.substr(0, at);
        if (!name.ends_with(" src") && !name.ends_with(" href"))
            continue;
        // `at` is the equals sign, so two further on is the slash, which stays in the path as the
        // lookup needs it.
        auto start = at + 2;
        auto end = html.find('"', start);
        if (end == std::string_view::npos)
            break;
        std::string path(html.substr(start, end - start));
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(std::move(path));
    }
    return paths;
}

void PreparedFiles::prepare(AssetSet const& set, std::string_view entry_path)
{
    auto const* entry = set.find(entry_path);
    if (!entry)
        return;
    auto page = decode_file(*entry);
    if (!page)
        return;
    // The references are copies of their text, so the page can be moved away on the next line.
    auto references = entry_page_references(*page);
    m_files.emplace_back(std::string(entry_path), std::move(*page));
    for (auto const& path : references) {
        auto const* file = set.find(path);
        // The name is looked up exactly, without the fallbacks of resolve, so one with a query
        // finds nothing. The second test avoids a duplicate when the page names itself or prepare
        // runs again.
        if (!file
            || std::any_of(m_files.begin(), m_files.end(), [&](auto const& f) { return f.first == path; }))
            continue;
        if (auto body = decode_file(*file))
            m_files.emplace_back(path, std::move(*body));
    }
}

std::optional<std::string> PreparedFiles::take(std::string_view path)
{
    auto it = std::find_if(m_files.begin(), m_files.end(), [&](auto const& f) { return f.first == path; });
    if (it == m_files.end())
        return std::nullopt;
    auto body = std::move(it->second);
    m_files.erase(it);
    return body;
}

} // namespace qf::shell

#include "shell/assets.h"

#include <algorithm>
#include <brotli/decode.h>

namespace qf::shell {

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Length of the valid UTF-8 sequence starting at bytes[i], or 0 when it is not one.
size_t utf8_sequence_length(std::string_view bytes, size_t i)
{
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80)
        return 1;
    size_t length = 0;
    unsigned min = 0;
    if ((b & 0xE0) == 0xC0) {
        length = 2;
        min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3;
        min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > bytes.size())
        return 0;
    unsigned code = b & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        auto c = static_cast<unsigned char>(bytes[i + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (c & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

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

std::string percent_decode_lossy(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]);
            int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        auto length = utf8_sequence_length(bytes, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes, i, length);
            i += length;
        }
    }
    return out;
}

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
    if (status != BROTLI_DECODER_RESULT_SUCCESS || size != file.decoded_size)
        return Error { "embedded file " + std::string(file.path) + " is damaged" };
    return out;
}

} // namespace qf::shell

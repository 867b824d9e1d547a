#pragma once

// Torrents handed to the user's torrent program: magnet links as they are, ".torrent" files downloaded
// over http(s) or decoded from Base64, saved in a private per-user folder and opened with the default
// program.

#include "common/result.h"
#include "open_with/opener.h"
#include "platform/http_client.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qf::open_with {

// 60 s for the whole exchange, 32 MiB and 10 redirects unless a caller says otherwise.
struct TorrentDownloadLimits {
    std::chrono::milliseconds timeout { std::chrono::seconds(60) };
    std::uint64_t max_bytes { 32ULL * 1024 * 1024 };
    int max_redirects { 10 };
};

// The file name stem made from a title: at most 80 characters, forbidden characters replaced by "_",
// dots and blanks cut at both ends, one trailing ".torrent" removed; "torrent" when nothing is left.
std::string clean_torrent_name(std::optional<std::string> const& title);

// The folder the torrent files are written to (private to the user).
Result<std::filesystem::path> torrent_folder();

// The saved file's path, or the failure message.
Result<std::filesystem::path> save_torrent_temp_file(
    std::string const& bytes, std::optional<std::string> const& title);

// A magnet link goes to the shell; an http(s) address is fetched with `http`, each redirect hop only to
// another absolute http(s) address.
OpenResult open_torrent_target(platform::HttpClient const& http, std::string const& url,
    std::optional<std::string> const& title, TorrentDownloadLimits const& limits = {});
OpenResult open_torrent_data(std::optional<std::string> const& name, std::string const& data);

} // namespace qf::open_with

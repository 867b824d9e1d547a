#pragma once

// Real trees for the navigator tests: files with spaces and non-ASCII names, hidden entries (a leading
// dot and a ".hidden" list), symbolic links to a folder and a file, a dangling link and a link loop.

#include "navigator/host.h"
#include "platform/platform_adapter.h"
#include "test_env.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace qf::test {

// The real host's parts, handed to the navigator as the program hands them.
inline navigator::NavigatorHost nav_host()
{
    auto& host = platform::platform_adapter();
    return { host, host, host };
}

// Path rules that mark the spelling they make ("host:" before the path), so a test sees which texts were
// made by the rules it handed in.
class MarkingPathRules final : public platform::PathRules {
public:
    std::string os_name() const override { return "test"; }
    std::string primary_modifier() const override { return "Ctrl"; }
    char path_separator() const override { return '/'; }
    bool case_insensitive_paths() const override { return false; }
    std::string normalize_path(std::string_view text) const override { return "host:" + std::string(text); }
    std::string path_compare_key(std::string_view text) const override { return std::string(text); }
};

// Volumes the test sets, and a hidden-entry rule of its own: a name is hidden when it begins with ".h", so
// other dot names are shown (the walk asks the rule about dot names, and about every name of a folder with
// a ".hidden" list). Counts how often the rule is asked.
class FakeFileSystemHost final : public platform::FileSystemHost {
public:
    std::vector<platform::DriveInfo> list_drives() const override { return drives; }
    std::vector<std::string> list_network_locations() const override { return network; }
    Result<platform::DiskSpace> disk_space(std::string_view path) const override
    {
        if (path.empty() || path[0] != '/')
            return Error { "Path has no volume root" };
        return platform::DiskSpace { "/", 7, 9 };
    }
    bool is_hidden(std::filesystem::path const& path, std::filesystem::file_status const&) const override
    {
        ++hidden_asked;
        return path.filename().string().starts_with(".h");
    }
    Result<void> set_file_mode(std::filesystem::path const&, std::optional<std::uint32_t>) const override
    {
        return {};
    }

    std::vector<platform::DriveInfo> drives;
    std::vector<std::string> network;
    mutable std::atomic<int> hidden_asked { 0 };
};

inline void make_link(std::filesystem::path const& target, std::filesystem::path const& link)
{
    std::filesystem::create_symlink(target, link);
}

// root/
//   docs/ (report.doc, notes.txt 10 bytes, deep/inner.txt)
//   Zeta/
//   a file.txt (3 bytes), Ärger.md, b.txt
//   .secret/ (match.txt), .dotfile, listed.txt (named in .hidden), .hidden
//   to-docs -> docs, to-file -> b.txt, dangling -> missing, loop1 -> loop2, loop2 -> loop1
inline std::filesystem::path make_navigator_tree(std::filesystem::path const& root)
{
    write_text(root / "docs" / "report.doc", "report");
    write_text(root / "docs" / "notes.txt", "0123456789");
    write_text(root / "docs" / "deep" / "inner.txt", "x");
    std::filesystem::create_directories(root / "Zeta");
    write_text(root / "a file.txt", "abc");
    write_text(root / "\xC3\x84rger.md", "");
    write_text(root / "b.txt", "bb");
    write_text(root / ".secret" / "match.txt", "m");
    write_text(root / ".dotfile", "");
    write_text(root / "listed.txt", "");
    write_text(root / ".hidden", "listed.txt\n");
    make_link("docs", root / "to-docs");
    make_link("b.txt", root / "to-file");
    make_link("missing", root / "dangling");
    make_link("loop2", root / "loop1");
    make_link("loop1", root / "loop2");
    return root;
}

// A minimal shell link: header, optional item-ID list, link-info block with a local base path or a share.
inline std::string make_lnk(
    std::string const& base, std::string const& suffix, bool with_id_list, bool network = false)
{
    std::string b(76, '\0');
    b[0] = 0x4C;
    std::uint8_t const clsid[16]
        = { 0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 };
    for (int i = 0; i < 16; ++i)
        b[4 + i] = static_cast<char>(clsid[i]);
    b[20] = static_cast<char>(0x2 | (with_id_list ? 0x1 : 0));
    if (with_id_list) {
        b += std::string("\x02\x00", 2); // the list's size, then its terminating empty item
        b += std::string("\x00\x00", 2);
    }
    auto put = [](std::string& s, size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s[at + i] = static_cast<char>(v >> (8 * i));
    };
    std::string info(28, '\0');
    put(info, 4, 28);
    if (!network) {
        put(info, 8, 1);
        put(info, 16, static_cast<std::uint32_t>(info.size()));
        info += base + '\0';
    } else {
        put(info, 8, 2);
        put(info, 20, static_cast<std::uint32_t>(info.size()));
        std::string net(20, '\0');
        put(net, 8, 20);
        net += base + '\0';
        put(net, 0, static_cast<std::uint32_t>(net.size()));
        info += net;
    }
    put(info, 24, static_cast<std::uint32_t>(info.size()));
    info += suffix + '\0';
    put(info, 0, static_cast<std::uint32_t>(info.size()));
    return b + info;
}

// Runs fn where permissions bind: directly for an ordinary user, in a child process as "nobody" when the
// tests run as root (root reads every folder). `prepare` runs first, as the caller, on a fresh folder
// that the child may use.
void run_unprivileged(std::function<void(std::filesystem::path const&)> const& prepare,
    std::function<void(std::filesystem::path const&)> const& fn);

} // namespace qf::test

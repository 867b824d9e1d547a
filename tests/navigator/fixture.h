#pragma once

// Real trees for the navigator tests: files with spaces and non-ASCII names, hidden entries (a leading
// dot and a ".hidden" list), symbolic links to a folder and a file, a dangling link and a link loop.

#include "test_env.h"

#include <filesystem>
#include <functional>
#include <string>

namespace qf::test {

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

// Runs fn where permissions bind: directly for an ordinary user, in a child process as "nobody" when the
// tests run as root (root reads every folder). `prepare` runs first, as the caller, on a fresh folder
// that the child may use.
void run_unprivileged(std::function<void(std::filesystem::path const&)> const& prepare,
    std::function<void(std::filesystem::path const&)> const& fn);

} // namespace qf::test

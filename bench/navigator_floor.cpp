// The least a folder listing that gives the same answer must do, written plainly: read the folder's
// names, take each entry's metadata once (statx, links not followed) over as many threads as the listing
// uses (one per 4,096 entries, at most four), put folders first and sort by name without case, and write
// the same JSON answer (name, kind, size, modifiedMs per entry, then the counts) to standard output, its
// rows written over the same threads. navigator_compare.py times navigator_list against it.
//
//   navigator-floor DIR      writes the answer; --quiet writes only the number of entries and their bytes

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Row {
    std::string name;
    bool dir = false;
    bool ok = false;
    unsigned long long size = 0;
    long long modified_ms = 0;
};

unsigned threads_for(size_t count) { return static_cast<unsigned>(std::clamp<size_t>(count / 4096, 1, 4)); }

template<class Fn> void over_threads(size_t count, Fn const& fn)
{
    unsigned const n = threads_for(count);
    if (n <= 1) {
        fn(0, count);
        return;
    }
    size_t const piece = std::max<size_t>(count / (n * 8), 256);
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> pool;
    for (unsigned k = 0; k < n; ++k)
        pool.emplace_back([&] {
            for (;;) {
                size_t const begin = next.fetch_add(piece);
                if (begin >= count)
                    return;
                fn(begin, std::min(begin + piece, count));
            }
        });
    for (auto& t : pool)
        t.join();
}

void json_string(std::string& out, std::string const& s)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

} // namespace

int main(int argc, char** argv)
{
    bool quiet = argc == 3 && std::strcmp(argv[1], "--quiet") == 0;
    if (argc != 2 && !quiet) {
        std::fprintf(stderr, "usage: navigator-floor [--quiet] DIR\n");
        return 2;
    }
    char const* folder = argv[argc - 1];
    DIR* dir = ::opendir(folder);
    if (!dir) {
        std::perror(folder);
        return 1;
    }
    std::vector<Row> rows;
    while (auto* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.'
            && (entry->d_name[1] == 0 || (entry->d_name[1] == '.' && entry->d_name[2] == 0)))
            continue;
        rows.emplace_back().name = entry->d_name;
    }
    int const fd = ::dirfd(dir);
    over_threads(rows.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            struct statx sx { };
            if (::statx(fd, rows[i].name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx)
                != 0)
                continue;
            rows[i].ok = true;
            rows[i].dir = S_ISDIR(sx.stx_mode);
            rows[i].size = rows[i].dir ? 0 : sx.stx_size;
            rows[i].modified_ms = sx.stx_mtime.tv_sec * 1000LL + sx.stx_mtime.tv_nsec / 1000000;
        }
    });
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](Row const& r) { return !r.ok; }), rows.end());
    std::sort(rows.begin(), rows.end(), [](Row const& a, Row const& b) {
        if (a.dir != b.dir)
            return a.dir;
        int c = ::strcasecmp(a.name.c_str(), b.name.c_str());
        return c != 0 ? c < 0 : a.name < b.name;
    });
    size_t dirs = 0;
    unsigned long long bytes = 0;
    for (auto const& r : rows) {
        dirs += r.dir ? 1 : 0;
        bytes += r.size;
    }
    if (quiet) {
        std::printf("%zu %llu\n", rows.size(), bytes);
        ::closedir(dir);
        return 0;
    }
    // Each block of rows becomes its own text on the thread that takes it; the blocks are written in order.
    size_t const block = 1024;
    std::vector<std::string> texts((rows.size() + block - 1) / block);
    std::atomic<size_t> next_block { 0 };
    auto write_blocks = [&] {
        for (size_t b; (b = next_block.fetch_add(1)) < texts.size();) {
            std::string& out = texts[b];
            out.reserve(block * 80);
            for (size_t i = b * block; i < std::min(rows.size(), (b + 1) * block); ++i) {
                if (i)
                    out += ',';
                out += "{\"name\":";
                json_string(out, rows[i].name);
                out += rows[i].dir ? ",\"kind\":\"dir\",\"size\":" : ",\"kind\":\"file\",\"size\":";
                out += std::to_string(rows[i].size);
                out += ",\"modifiedMs\":";
                out += std::to_string(rows[i].modified_ms);
                out += '}';
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned k = 1; k < threads_for(rows.size()); ++k)
        pool.emplace_back(write_blocks);
    write_blocks();
    for (auto& t : pool)
        t.join();
    std::string head = "{\"path\":";
    json_string(head, folder);
    head += ",\"entries\":[";
    std::string tail = "],\"dirCount\":" + std::to_string(dirs)
        + ",\"fileCount\":" + std::to_string(rows.size() - dirs) + "}\n";
    std::fwrite(head.data(), 1, head.size(), stdout);
    for (auto const& t : texts)
        std::fwrite(t.data(), 1, t.size(), stdout);
    std::fwrite(tail.data(), 1, tail.size(), stdout);
    ::closedir(dir);
    return 0;
}

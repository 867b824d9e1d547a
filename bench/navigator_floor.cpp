// The least a folder listing must do: read the folder's names and take each entry's metadata once
// (readdir and fstatat, links not followed). navigator_compare.py times navigator_list against it.
//
//   navigator-floor DIR      prints the number of entries

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: navigator-floor DIR\n");
        return 2;
    }
    DIR* dir = ::opendir(argv[1]);
    if (!dir) {
        std::perror(argv[1]);
        return 1;
    }
    unsigned long count = 0;
    unsigned long long bytes = 0;
    while (auto* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.'
            && (entry->d_name[1] == 0 || (entry->d_name[1] == '.' && entry->d_name[2] == 0)))
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            ++count;
            bytes += static_cast<unsigned long long>(st.st_size);
        }
    }
    ::closedir(dir);
    std::printf("%lu %llu\n", count, bytes);
    return 0;
}

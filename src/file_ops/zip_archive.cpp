// The zip module: packing and unpacking archives through libzip.

#include "common/text.h"
#include "file_ops/archive.h"
#include "file_ops/paths.h"
#include "file_ops/result.h"
#include "file_ops/safe_io.h"
#include "file_ops/zip_module.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace qf::file_ops::zip_impl {

namespace {

ArchiveResult fail(std::string message) { return ArchiveResult { false, std::move(message), std::nullopt }; }

std::string zip_error_text(zip_t* archive) { return zip_strerror(archive); }

std::time_t dos_epoch()
{
    std::tm tm {};
    tm.tm_year = 80;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::string random_suffix()
{
    static thread_local std::mt19937_64 engine { std::random_device {}() };
    static constexpr char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (int i = 0; i < 12; ++i)
        out.push_back(digits[engine() % 36]);
    return out;
}

std::string stem_of(std::string const& name)
{
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

struct Writer {
    zip_t* archive;
    std::time_t mtime;
};

Result<void> add_file_to_zip(Writer& writer, std::string const& source, std::string name)
{
    for (auto& c : name)
        if (c == '\\')
            c = '/';
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Error { "Failed to open " + source + ": " + last_os_error() };
    ::close(fd);
    zip_source_t* data = zip_source_file(writer.archive, source.c_str(), 0, -1);
    if (!data)
        return Error { "Failed to read " + source + ": " + zip_error_text(writer.archive) };
    auto index = zip_file_add(writer.archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(data);
        return Error { "Failed to start zip entry: " + zip_error_text(writer.archive) };
    }
    auto at = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(writer.archive, at, ZIP_CM_DEFLATE, 6);
    zip_file_set_mtime(writer.archive, at, writer.mtime, 0);
    zip_file_set_external_attributes(writer.archive, at, 0, ZIP_OPSYS_UNIX, 0100644u << 16);
    return {};
}

Result<void> add_dir_to_zip(Writer& writer, std::string const& name)
{
    auto index = zip_dir_add(writer.archive, name.c_str(), ZIP_FL_ENC_UTF_8);
    if (index < 0)
        return Error { "Failed to add directory: " + zip_error_text(writer.archive) };
    auto at = static_cast<zip_uint64_t>(index);
    zip_file_set_mtime(writer.archive, at, writer.mtime, 0);
    zip_file_set_external_attributes(writer.archive, at, 0, ZIP_OPSYS_UNIX, 040755u << 16);
    return {};
}

Result<void> add_tree(Writer& writer, std::string const& folder, std::string const& entry_name)
{
    QF_TRY_VOID(add_dir_to_zip(writer, entry_name + "/"));
    // An unreadable folder stays empty in the archive.
    for (auto const& name : folder_names(folder).names) {
        auto path = join_path(folder, name);
        auto child = entry_name + "/" + name;
        struct stat own, followed;
        if (::lstat(path.c_str(), &own) != 0 || ::stat(path.c_str(), &followed) != 0)
            continue;
        if (S_ISDIR(followed.st_mode)) {
            if (S_ISLNK(own.st_mode))
                QF_TRY_VOID(add_dir_to_zip(writer, child + "/")); // a linked folder is not entered
            else
                QF_TRY_VOID(add_tree(writer, path, child));
        } else if (S_ISREG(followed.st_mode)) {
            QF_TRY_VOID(add_file_to_zip(writer, path, child));
        }
    }
    return {};
}

// Opens or makes each folder below root without following a link, so no entry can leave the root.
Result<int> open_dirs_below(
    int root_fd, std::vector<std::string> const& parts, size_t count, std::string const& name)
{
    int current = ::dup(root_fd);
    for (size_t i = 0; i < count; ++i) {
        if (::mkdirat(current, parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
            auto failure = last_os_error();
            ::close(current);
            return Error { failure };
        }
        int next = ::openat(current, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(current);
        if (next < 0) {
            if (errno == ELOOP || errno == ENOTDIR)
                return Error { "Unsafe zip entry path: " + name };
            return Error { last_os_error() };
        }
        current = next;
    }
    return current;
}

} // namespace

ArchiveResult compress_zip(std::vector<std::string> const& paths, std::optional<std::string> const& dest_zip)
{
    std::vector<std::string> sources;
    for (auto const& path : paths) {
        std::string trimmed(trim_unicode_space(path));
        if (!trimmed.empty())
            sources.push_back(trimmed);
    }
    if (sources.empty())
        return fail("No paths to compress");
    for (auto const& source : sources) {
        if (source.find('\0') != std::string::npos || !exists_followed(source))
            return fail("Path not found: " + source);
    }
    std::string dest;
    if (dest_zip && !trim_unicode_space(*dest_zip).empty()) {
        dest = std::string(trim_unicode_space(*dest_zip));
    } else {
        auto name = final_name(sources[0]);
        auto stem = name ? stem_of(*name) : std::string();
        if (stem.empty() || !is_valid_utf8(stem))
            stem = "archive";
        auto parent = parent_path(sources[0]).value_or(".");
        dest = join_path(parent.empty() ? "." : parent, stem + ".zip");
    }
    if (dest.find('\0') != std::string::npos)
        return fail("Failed to create zip: " + os_error(EINVAL));
    if (exists_unfollowed(dest))
        return fail("Target already exists: " + dest);
    auto folder = parent_path(dest).value_or("");
    if (!folder.empty() && !exists_followed(folder)) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return fail("Failed to create parent: " + os_error(ec.value()));
    }
    // The name is taken exclusively; the archive is built beside it and renamed onto it when complete.
    int reserved = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (reserved < 0) {
        if (errno == EEXIST)
            return fail("Target already exists: " + dest);
        return fail("Failed to create zip: " + last_os_error());
    }
    ::close(reserved);
    auto building = join_path(folder.empty() ? "." : folder, ".qfd-zip-" + random_suffix());
    int error_code = 0;
    zip_t* archive = zip_open(building.c_str(), ZIP_CREATE | ZIP_EXCL, &error_code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, error_code);
        auto text = std::string(zip_error_strerror(&error));
        zip_error_fini(&error);
        ::unlink(dest.c_str());
        return fail("Failed to create zip: " + text);
    }
    Writer writer { archive, dos_epoch() };
    auto abandon = [&](std::string message) {
        zip_discard(archive);
        ::unlink(building.c_str());
        ::unlink(dest.c_str());
        return fail(std::move(message));
    };
    for (auto const& source : sources) {
        struct stat st;
        if (::stat(source.c_str(), &st) != 0)
            continue;
        auto base = final_name(source).value_or("item");
        Result<void> added;
        if (S_ISREG(st.st_mode))
            added = add_file_to_zip(writer, source, base);
        else if (S_ISDIR(st.st_mode))
            added = add_tree(writer, source, base);
        if (!added)
            return abandon(added.error().message);
    }
    if (zip_close(archive) != 0) {
        auto text = zip_error_text(archive);
        return abandon("Failed to finish zip: " + text);
    }
    if (::rename(building.c_str(), dest.c_str()) != 0) {
        auto text = last_os_error();
        ::unlink(building.c_str());
        ::unlink(dest.c_str());
        return fail("Failed to finish zip: " + text);
    }
    return ArchiveResult { true, "Compressed", dest };
}

ArchiveResult extract_zip(std::string const& zip_path, std::optional<std::string> const& dest_dir)
{
    std::string path(trim_unicode_space(zip_path));
    struct stat st;
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail("ZIP not found: " + path);
    std::string dest;
    if (dest_dir && !trim_unicode_space(*dest_dir).empty()) {
        dest = std::string(trim_unicode_space(*dest_dir));
    } else {
        auto name = final_name(path);
        auto stem = name ? stem_of(*name) : std::string();
        if (stem.empty() || !is_valid_utf8(stem))
            stem = "extracted";
        auto parent = parent_path(path).value_or(".");
        dest = join_path(parent.empty() ? "." : parent, stem);
    }
    std::error_code ec;
    std::filesystem::create_directories(dest, ec);
    if (ec || dest.find('\0') != std::string::npos)
        return fail("Failed to create dest dir: " + os_error(ec ? ec.value() : EINVAL));
    int error_code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error_code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, error_code);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        if (error_code == ZIP_ER_OPEN || error_code == ZIP_ER_READ || error_code == ZIP_ER_MEMORY)
            return fail("Failed to open zip: " + text);
        return fail("Invalid zip: " + text);
    }
    int root_fd = ::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) {
        zip_discard(archive);
        return fail("Failed to create dest dir: " + last_os_error());
    }
    auto finish = [&](ArchiveResult result) {
        ::close(root_fd);
        zip_discard(archive);
        return result;
    };
    auto count = zip_get_num_entries(archive, 0);
    std::vector<char> buffer(64 * 1024);
    for (zip_int64_t i = 0; i < count; ++i) {
        auto index = static_cast<zip_uint64_t>(i);
        zip_file_t* entry = zip_fopen_index(archive, index, 0);
        if (!entry)
            return finish(fail("Failed to read entry " + std::to_string(i) + ": " + zip_error_text(archive)));
        std::string name = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
        auto parts = safe_entry_components(name);
        if (!parts) {
            zip_fclose(entry);
            return finish(fail("Unsafe zip entry path: " + name));
        }
        std::string relative;
        for (auto const& part : *parts)
            relative = relative.empty() ? part : relative + "/" + part;
        auto target = join_path(dest, relative);
        bool is_dir = name.ends_with("/") || name.ends_with("\\");
        auto folder_fd = open_dirs_below(root_fd, *parts, is_dir ? parts->size() : parts->size() - 1, name);
        if (!folder_fd) {
            zip_fclose(entry);
            auto const& message = folder_fd.error().message;
            if (message.starts_with("Unsafe zip entry path: "))
                return finish(fail(message));
            return finish(fail(is_dir
                    ? "Failed to create dir " + target + ": " + message
                    : "Failed to create parent " + parent_path(target).value_or(dest) + ": " + message));
        }
        if (is_dir) {
            ::close(*folder_fd);
            zip_fclose(entry);
            continue;
        }
        // Written under a private name and renamed into place: a failed entry leaves no partial file,
        // and an existing link of that name is replaced, never written through.
        auto const& leaf = parts->back();
        auto temp = ".qfd-unzip-" + random_suffix();
        int out
            = ::openat(*folder_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (out < 0) {
            auto text = last_os_error();
            ::close(*folder_fd);
            zip_fclose(entry);
            return finish(fail("Failed to create " + target + ": " + text));
        }
        std::optional<std::string> failure;
        while (true) {
            auto n = zip_fread(entry, buffer.data(), buffer.size());
            if (n < 0) {
                failure = zip_file_strerror(entry);
                break;
            }
            if (n == 0)
                break;
            if (::write(out, buffer.data(), static_cast<size_t>(n)) != n) {
                failure = last_os_error();
                break;
            }
        }
        if (::close(out) != 0 && !failure)
            failure = last_os_error();
        zip_fclose(entry);
        if (!failure && ::renameat(*folder_fd, temp.c_str(), *folder_fd, leaf.c_str()) != 0)
            failure = last_os_error();
        if (failure) {
            ::unlinkat(*folder_fd, temp.c_str(), 0);
            ::close(*folder_fd);
            return finish(fail("Failed to extract " + target + ": " + *failure));
        }
        ::close(*folder_fd);
    }
    return finish(ArchiveResult { true, "Extracted", dest });
}

} // namespace qf::file_ops::zip_impl

extern "C" __attribute__((visibility("default"))) qf::file_ops::ZipModule const* qf_zip_module_v1()
{
    namespace impl = qf::file_ops::zip_impl;
    static constexpr qf::file_ops::ZipModule table { impl::compress_zip, impl::extract_zip };
    return &table;
}

/*
 * Sends commands through the application's own command table inside the test process, and keeps
 * tests apart in a trash they share with other programs. call and call_error both use dispatch and
 * differ only in which outcome fails the test. Folders made on the second volume are remembered in
 * m_second_volume; names_own_folder uses that list to pick out this test's items, both for the
 * listings and for the cleanup in TearDown.
 */
#include "fixture.h"

#include "app/register_all.h"
#include "file_ops/freedesktop_trash.h"
#include "ipc/command_table.h"

#include <fstream>
#include <future>
#include <sstream>
#include <stdlib.h>
#include <unistd.h>

namespace qf::test {

namespace {

// Turns the callback into a plain return value.
ipc::Answer dispatch(std::string const& command, Json const& args)
{
    std::promise<ipc::Answer> promise;
    auto future = promise.get_future();
    ipc::Invoke invoke { command, args, nullptr,
        [&](ipc::Answer answer) { promise.set_value(std::move(answer)); } };
    app::command_table().dispatch_or_reject(std::move(invoke));
    // The callback refers to the local promise, so this wait also keeps it alive until the answer
    // is there.
    return future.get();
}

// The second file system of the tests and its trash, which every process of the user shares.
constexpr char const* SECOND_VOLUME = "/dev/shm";

std::filesystem::path shared_trash()
{
    // For user id 1000 this is /dev/shm/.Trash-1000.
    return std::filesystem::path(SECOND_VOLUME) / (".Trash-" + std::to_string(::getuid()));
}

// The Path= of a trash record as written, decoded; empty when the record cannot be read.
std::string recorded_path(std::filesystem::path const& info)
{
    // A file that cannot be opened yields no lines, so the result is empty; it then matches no
    // folder and TearDown leaves that record alone.
    std::ifstream in(info);
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("Path="))
            return file_ops::trash_decode_path(std::string_view(line).substr(5));
    return {};
}

} // namespace

void FileOpsTest::TearDown()
{
    // Done before the early return, so no test's event sink outlives it.
    ipc::set_event_sink(nullptr);
    if (m_second_volume.empty())
        return;
    std::error_code ec;
    auto info = shared_trash() / "info";
    // With an error code a missing info folder gives an empty loop and no exception.
    for (auto const& record : std::filesystem::directory_iterator(info, ec)) {
        auto name = record.path().filename().string();
        if (!name.ends_with(".trashinfo") || !names_own_folder(recorded_path(record.path())))
            continue;
        // The suffix is 10 characters long: "a.txt.trashinfo" belongs to files/a.txt. The content
        // goes before the record, because only the record tells whose it is.
        std::filesystem::remove_all(shared_trash() / "files" / name.substr(0, name.size() - 10), ec);
        std::filesystem::remove(record.path(), ec);
    }
    for (auto const& folder : m_second_volume)
        std::filesystem::remove_all(folder, ec);
}

std::optional<std::string> FileOpsTest::second_volume_folder()
{
    // mkdtemp replaces the X characters in place, so afterwards the string holds the real path.
    std::string pattern = std::string(SECOND_VOLUME) + "/qf-fileops-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return std::nullopt;
    m_second_volume.push_back(pattern);
    return pattern;
}

bool FileOpsTest::names_own_folder(std::string const& text) const
{
    // The slash at the end keeps a folder "t1" from matching paths in "t10".
    if (text.find(root().string() + "/") != std::string::npos)
        return true;
    for (auto const& folder : m_second_volume) {
        // A volume's record may hold the path relative to the volume's top.
        auto name = std::filesystem::path(folder).filename().string();
        if (text.find(folder + "/") != std::string::npos || text.find(name + "/") != std::string::npos)
            return true;
    }
    return false;
}

Json FileOpsTest::own_trash()
{
    // A missing or non-text field becomes an empty string, which matches no folder.
    auto text = [](Json const& item, char const* key) {
        auto it = item.find(key);
        return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    Json own = Json::array();
    for (auto const& item : call("file_ops_recycle_list"))
        if (names_own_folder(text(item, "originalPath")) || names_own_folder(text(item, "recyclePath")))
            own.push_back(item);
    return own;
}

// Keeps the order of the lines and ends each one with a line break, even if the last had none.
std::string FileOpsTest::own_lines(std::string const& listing) const
{
    std::istringstream in(listing);
    std::string line, own;
    while (std::getline(in, line))
        if (names_own_folder(line))
            own += line + "\n";
    return own;
}

Json FileOpsTest::call(std::string const& command, Json const& args)
{
    auto answer = dispatch(command, args);
    EXPECT_TRUE(answer.has_value()) << command << ": " << (answer ? "" : answer.error().message);
    // After a failure the caller gets null and the test runs on.
    return answer ? *answer : Json();
}

std::string FileOpsTest::call_error(std::string const& command, Json const& args)
{
    auto answer = dispatch(command, args);
    EXPECT_FALSE(answer.has_value()) << command;
    // An unexpected success gives an empty text, besides the failure already recorded.
    return answer ? std::string() : answer.error().message;
}

} // namespace qf::test

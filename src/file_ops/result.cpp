/*
 * Builds the answer records of file operations and writes them as JSON. Failures are sorted by
 * their message text alone, in two independent ways: one match yields an error code with
 * parameters, the other a coarse class taken from the errno number that os_error appends or from
 * known phrases. The usual failure path applies both, while failure_without_code applies only the
 * class. The wording of messages is therefore part of the contract: rephrasing one where it is
 * made can change its code or class.
 */
#include "file_ops/result.h"

#include "common/json_full.h"
#include "common/text.h"
#include "ipc/answers.h"

#include <cerrno>
#include <charconv>
#include <cstring>

namespace qf::file_ops {

// Answers the text between the first two single quotes, so "'a.txt' already exists" gives a.txt.
// Without two quotes the answer is empty, which the caller takes as no name.
std::string extract_exists_name(std::string_view message)
{
    auto first = message.find('\'');
    if (first == std::string_view::npos)
        return {};
    auto second = message.find('\'', first + 1);
    if (second == std::string_view::npos)
        return {};
    return std::string(message.substr(first + 1, second - first - 1));
}

namespace {

// The start of the refusal of a replace whose old entry cannot go to the trash.
constexpr std::string_view REPLACE_REFUSAL_PREFIX = "Cannot move the replaced item '";

} // namespace

// file_op_error_code reads the name back out of this text, so it must begin with the prefix, and
// the words after the name must hold no further single quote.
std::string permanent_replace_refusal(std::string_view name)
{
    return std::string(REPLACE_REFUSAL_PREFIX) + std::string(name)
        + "' to the Recycle Bin; confirm to delete it permanently";
}

std::optional<ErrorCode> file_op_error_code(std::string_view message)
{
    // Before the other rules: the name it quotes may hold any of their words.
    if (message.starts_with(REPLACE_REFUSAL_PREFIX)) {
        // The name is what lies between the prefix and the last quote, quotes in it included.
        ErrorCode code { "replace_permanent", {} };
        auto rest = message.substr(REPLACE_REFUSAL_PREFIX.size());
        // Searching from the end keeps quotes that belong to the name: for it's the rest begins
        // "it's' to the", and the cut falls at the second quote.
        if (auto end = rest.rfind('\''); end != std::string_view::npos)
            code.params.emplace_back("name", std::string(rest.substr(0, end)));
        return code;
    }
    // These phrases may stand anywhere in the message, case matters, and the first rule that
    // matches decides.
    auto has = [&](std::string_view part) { return message.find(part) != std::string_view::npos; };
    if (has("Path does not exist"))
        return ErrorCode { "path_missing", {} };
    if (has("Path is not a directory"))
        return ErrorCode { "not_a_directory", {} };
    if (has("Name must not be empty"))
        return ErrorCode { "name_empty", {} };
    if (has("Name contains invalid characters"))
        return ErrorCode { "name_invalid", {} };
    if (has("Name is not allowed"))
        return ErrorCode { "name_not_allowed", {} };
    if (has("Name is reserved"))
        return ErrorCode { "name_reserved", {} };
    if (has("already exists")) {
        ErrorCode code { "name_exists", {} };
        // The name is optional: "Destination already exists: /a/b" quotes nothing, so its code
        // goes out without parameters.
        auto name = extract_exists_name(message);
        if (!name.empty())
            code.params.emplace_back("name", std::move(name));
        return code;
    }
    if (has("Recycle Bin") && has("unavailable"))
        return ErrorCode { "recycle_unavailable", {} };
    // Last, because it is the broadest rule: a "Failed to" message that also holds one of the
    // phrases above gets that more precise code. "Failed to create directory: File exists (os
    // error 17)" holds none of them and ends here.
    if (message.starts_with("Failed to "))
        return ErrorCode { "io_failed", {} };
    return std::nullopt;
}

std::optional<std::string> classify_os_error(std::string_view message)
{
    // Lowered once, so the marker and all phrases below must be written in lower case.
    auto lower = ascii_lower(message);
    static constexpr std::string_view marker = "(os error ";
    // The last marker counts, since os_error puts its number at the end and a path earlier in the
    // message could hold the same words.
    if (auto at = lower.rfind(marker); at != std::string::npos) {
        auto digits_at = at + marker.size();
        auto end = digits_at;
        while (end < lower.size() && lower[end] >= '0' && lower[end] <= '9')
            ++end;
        long long number = 0;
        auto [ptr, ec] = std::from_chars(lower.data() + digits_at, lower.data() + end, number);
        // Needs at least one digit and a value that fits; otherwise, as with an errno not listed
        // here, the phrases below decide.
        if (end > digits_at && ec == std::errc {} && ptr == lower.data() + end) {
            // The number is this host's errno, as os_error writes it.
            if (number == EBUSY || number == ETXTBSY || number == EAGAIN)
                return "in-use";
            if (number == EACCES || number == EPERM)
                return "access-denied";
            if (number == ENOSPC || number == EDQUOT)
                return "disk-full";
        }
    }
    // Reached by messages without a usable number, such as texts passed on from other programs or
    // in Windows wording.
    auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
    if (has("being used by another process") || has("used by another process")
        || has("the process cannot access the file") || has("resource busy") || has("text file busy"))
        return "in-use";
    if (has("access is denied") || has("permission denied") || has("operation not permitted"))
        return "access-denied";
    // The two words are looked for separately, so "not enough disk space" matches too.
    if ((has("not enough") && has("space")) || has("no space left") || has("disk quota exceeded")
        || has("disk is full") || has("disk full"))
        return "disk-full";
    return std::nullopt;
}

FileOpResult success_result(std::vector<std::string> paths)
{
    FileOpResult result;
    result.ok = true;
    result.paths = std::move(paths);
    return result;
}

// ok keeps its default of false; the cancelled flag is what tells this apart from a failure, and
// neither code nor class is set.
FileOpResult cancelled_result()
{
    FileOpResult result;
    result.error = "Cancelled";
    result.cancelled = true;
    return result;
}

FileOpResult build_file_op_result(ErrorCode code, std::string message)
{
    FileOpResult result;
    // Must run before the message is moved into the result below.
    result.error_class = classify_os_error(message);
    result.error_code = std::move(code.code);
    result.error_params = std::move(code.params);
    result.error = std::move(message);
    return result;
}

FileOpResult failure_result(std::string message)
{
    // The code owns copies of its strings, so it stays valid when the message it was read from is
    // moved away.
    if (auto code = file_op_error_code(message))
        return build_file_op_result(std::move(*code), std::move(message));
    return failure_without_code(std::move(message));
}

// Only the code is left out; the class is still derived, so a full disk is recognised here as
// well.
FileOpResult failure_without_code(std::string message)
{
    FileOpResult result;
    result.error_class = classify_os_error(message);
    result.error = std::move(message);
    return result;
}

// The seven basic keys are written for every result, while the three lists at the end appear only
// when they hold something. A reader must therefore treat a missing list as empty.
Json write_file_op_result(FileOpResult const& result)
{
    auto optional_text = [](std::optional<std::string> const& text) { return ipc::optional_json(text); };
    Json out = Json::object();
    out["ok"] = result.ok;
    out["paths"] = Json::array();
    for (auto const& path : result.paths)
        out["paths"].push_back(path);
    out["error"] = optional_text(result.error);
    out["errorCode"] = optional_text(result.error_code);
    // No parameters are written as null, not as an empty object.
    if (result.error_params.empty()) {
        out["errorParams"] = nullptr;
    } else {
        Json params = Json::object();
        for (auto const& [key, value] : result.error_params)
            params[key] = value;
        out["errorParams"] = std::move(params);
    }
    out["errorClass"] = optional_text(result.error_class);
    out["cancelled"] = result.cancelled;
    if (!result.replaced.empty()) {
        out["replaced"] = Json::array();
        for (auto const& path : result.replaced)
            out["replaced"].push_back(path);
    }
    if (!result.sources.empty()) {
        out["sources"] = Json::array();
        for (auto const& path : result.sources)
            out["sources"].push_back(path);
    }
    if (!result.kept_replaced.empty()) {
        out["keptReplaced"] = Json::array();
        for (auto const& [path, kept_as] : result.kept_replaced)
            out["keptReplaced"].push_back(Json { { "path", path }, { "keptAs", kept_as } });
    }
    return out;
}

std::string os_error(int errno_value)
{
    char buffer[256];
    // This is the GNU form of strerror_r, which may answer a fixed text and leave buffer
    // untouched, so only the returned pointer is read.
    char const* text = ::strerror_r(errno_value, buffer, sizeof buffer);
    // classify_os_error looks for exactly this ending, "(os error " and decimal digits, so the two
    // must change together.
    return std::string(text) + " (os error " + std::to_string(errno_value) + ")";
}

// Call it straight after the failing call: a later one, even a cleanup, may overwrite errno.
std::string last_os_error() { return os_error(errno); }

} // namespace qf::file_ops

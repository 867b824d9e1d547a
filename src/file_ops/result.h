#pragma once

// The answer record of every file operation, the error-code and error-class rules that the front end's
// task center reads, and the operating-system error texts those rules are fed with.

#include "common/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qf::file_ops {

struct FileOpResult {
    bool ok { false };
    std::vector<std::string> paths;
    std::optional<std::string> error;
    std::optional<std::string> error_code;
    std::vector<std::pair<std::string, std::string>> error_params;
    std::optional<std::string> error_class;
    bool cancelled { false };
    // Paths whose old entries a replace moved to the trash, so that an undo can bring them back; written
    // as an eighth key, "replaced", only when there are any.
    std::vector<std::string> replaced;
    // Of a copy or move: the source each path of `paths` came from, at the same position (an entry merged
    // into a folder has the entry inside the source folder), so that an undo moves each one back to where
    // it was; written as "sources" only when there are any.
    std::vector<std::string> sources;
    // Old entries that a replace pushed out, that the trash refused and that were kept beside their old
    // names instead: (the path they had, the path they have now); written as "keptReplaced", a list of
    // { "path", "keptAs" }, only when there are any, so that the user is told where they are.
    std::vector<std::pair<std::string, std::string>> kept_replaced;
};

struct ErrorCode {
    std::string code;
    std::vector<std::pair<std::string, std::string>> params;
};

std::optional<ErrorCode> file_op_error_code(std::string_view message);
// The refusal of a replace whose old entry (named `name`) the trash cannot take, answered before anything is
// replaced when the caller has not agreed to delete such entries for good; its code is "replace_permanent"
// with the name as parameter.
std::string permanent_replace_refusal(std::string_view name);
std::string extract_exists_name(std::string_view message);
std::optional<std::string> classify_os_error(std::string_view message);

FileOpResult success_result(std::vector<std::string> paths);
FileOpResult cancelled_result();
// A failure with the code rule applied (form 3).
FileOpResult failure_result(std::string message);
// A failure whose code is never derived: shortcuts and failed workers (form 4).
FileOpResult failure_without_code(std::string message);
FileOpResult build_file_op_result(ErrorCode code, std::string message);

Json write_file_op_result(FileOpResult const& result);

// "Permission denied (os error 5)": the system's text for errno with the Windows number behind it.
std::string os_error(int errno_value);
// os_error of the current errno.
std::string last_os_error();

} // namespace qf::file_ops

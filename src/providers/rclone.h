#pragma once

// The rclone backend: the user's rclone remotes as folders under zolt://rclone, their contents listed
// with `rclone lsjson`, and files fetched with `rclone cat` into a private downloads folder. rclone is
// started by argument vector in its own process group, stdin on /dev/null, never asking for a password,
// and killed with its whole group at the time-out.

#include "common/result.h"
#include "providers/records.h"
#include "providers/wire.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::providers {

// Reads an environment variable; nullopt when unset or not valid UTF-8.
using EnvLookup = std::function<std::optional<std::string>(std::string const& name)>;
EnvLookup process_env();

struct RcloneOutput {
    std::string stdout_text; // UTF-8, invalid sequences replaced by U+FFFD (empty when streamed)
    std::string stderr_text;
    int exit_code { 0 };
};

struct RcloneRun {
    std::vector<std::string> args; // without the program
    std::chrono::seconds timeout { 20 };
    // When set, standard output goes here piece by piece instead of into stdout_text; false stops the
    // run (it is killed and the run fails).
    std::function<bool(std::string_view)> stdout_sink;
};

class RcloneRunner {
public:
    virtual ~RcloneRunner() = default;
    // A program that ends with a non-zero code is a successful run; the caller judges the code.
    virtual Result<RcloneOutput> run(RcloneRun const& run) const = 0;
};

// The executable from ZOLT_RCLONE_EXE, else RCLONE_EXE, else the search path; or the not-found message.
Result<std::filesystem::path> resolve_rclone_exe(EnvLookup const& env);

class RcloneProcessRunner final : public RcloneRunner {
public:
    explicit RcloneProcessRunner(Result<std::filesystem::path> exe);
    Result<RcloneOutput> run(RcloneRun const& run) const override;

    // How long the output of an ended rclone is still waited for (a descendant may hold a pipe open).
    static constexpr std::chrono::seconds OUTPUT_GRACE { 2 };

private:
    std::optional<std::filesystem::path> m_exe;
    std::string m_lookup_error;
};

// Remote names from `rclone listremotes` output: one per line, blanks and trailing ":" removed.
std::vector<std::string> parse_remote_names(std::string_view output);

class RcloneProvider final : public Provider {
public:
    explicit RcloneProvider(std::shared_ptr<RcloneRunner const> runner);

    BackendInfo info() const override;
    Result<ProviderListing> list(ProviderUri const& uri) const override;
    Result<ProviderStatResult> stat(ProviderUri const& uri) const override;
    Result<GatewayResolveResult> resolve(ProviderUri const& uri) const override;

    // Fetches one file of a remote into `folder` (private, created when missing) under its own base name,
    // never replacing a file there ("name (2).ext" …). Problems are carried in the answer's error.
    GatewayDownloadWire download(ProviderUri const& uri, std::filesystem::path const& folder) const;

    Result<std::vector<std::string>> list_remotes() const;

private:
    std::shared_ptr<RcloneRunner const> m_runner;
};

// "gdrive:docs/a.txt" for the path "gdrive/docs/a.txt"; an error when the remote name would reach rclone
// as an option (it begins with "-"). The path's "%XX" escapes are decoded (see rclone_uri_name).
Result<std::string> rclone_target(std::string const& path);
// A name as it stands in a location: "%" and "?" escaped as "%25" and "%3F", and white space at the end
// of the name escaped byte by byte, so that a location of every name rclone lists parses back to it (a
// "?" would start the query, and white space at the end of a location is trimmed).
std::string rclone_uri_name(std::string_view name);
// The child location of a listed name (escaped as above).
ProviderUri rclone_child_uri(ProviderUri const& parent, std::string const& name);

// The private folder downloads land in: $XDG_DATA_HOME/com.quenfold.app/provider-downloads.
Result<std::filesystem::path> provider_downloads_dir();

} // namespace qf::providers

#pragma once

// The deployment values of the self-update (build settings) and the build's identity.

#include <string>
#include <vector>

namespace qf::app_update {

inline constexpr char const* UPDATE_FLAVOR = "mainline";
// The platform key of this host's release artifacts (a Windows installer is never fetched here).
#if defined(__aarch64__)
inline constexpr char const* UPDATE_TARGET = "linux-aarch64";
#else
inline constexpr char const* UPDATE_TARGET = "linux-x86_64";
#endif
inline constexpr char const* UPDATE_PRODUCT = "quenfold";

struct UpdateEndpoints {
    std::string repo_url; // no trailing slash
    std::string api_base_url; // no trailing slash
    std::string public_key; // minisign public-key file text
    std::vector<std::string> allowed_hosts; // where installers may be downloaded from
    std::vector<std::string> redirect_hosts; // further hosts a download may be redirected to
};

// The build's values; a build configured with QF_TEST_OVERRIDES (the test build) also honours
// QFD_TEST_UPDATE_REPO_URL, _API_BASE_URL, _PUBLIC_KEY (the key file's text), _ALLOWED_HOSTS and
// _REDIRECT_HOSTS (comma-separated).
UpdateEndpoints update_endpoints();

// The running version: the program's version as given (a build configured with QF_TEST_OVERRIDES honours
// QFD_TEST_UPDATE_RUNNING_VERSION).
std::string running_version(std::string const& product_version);

} // namespace qf::app_update

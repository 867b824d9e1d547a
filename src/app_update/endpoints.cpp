/*
 * Supplies the update addresses, key, host lists and running version from the build settings. In a
 * build with QF_TEST_OVERRIDES, an environment variable can replace each of them. The values are
 * worked out anew at each call, with nothing cached.
 */
#include "app_update/endpoints.h"

#include "app_update/build_config.h"
#include "common/text.h"

#include <cstdlib>
#include <optional>

#ifndef QF_TEST_OVERRIDES
// Overrides are off unless the build turns them on.
#    define QF_TEST_OVERRIDES 0
#endif

namespace qf::app_update {

namespace {

std::optional<std::string> test_override([[maybe_unused]] char const* name)
{
    if constexpr (QF_TEST_OVERRIDES) {
        char const* value = std::getenv(name);
        // A variable set to the empty string counts as unset, so the build's value stays.
        if (value && *value)
            return std::string(value);
    }
    return std::nullopt;
}

// An override replaces the built-in list rather than adding to it: "a, ,b" gives {"a", "b"}.
std::vector<std::string> host_list(char const* const* hosts, char const* override_name)
{
    std::vector<std::string> list;
    if (auto text = test_override(override_name)) {
        std::size_t start = 0;
        while (start <= text->size()) {
            auto comma = text->find(',', start);
            auto item = trim(std::string_view(*text).substr(
                start, comma == std::string::npos ? std::string::npos : comma - start));
            if (!item.empty())
                list.push_back(item);
            if (comma == std::string::npos)
                break;
            // After a trailing comma start equals the size, which substr accepts; the empty piece
            // is skipped.
            start = comma + 1;
        }
        return list;
    }
    // The built-in array must end with a null pointer, which stops this loop.
    for (auto p = hosts; *p; ++p)
        list.emplace_back(*p);
    return list;
}

} // namespace

UpdateEndpoints update_endpoints()
{
    UpdateEndpoints endpoints;
    endpoints.repo_url = test_override("QFD_TEST_UPDATE_REPO_URL").value_or(build::REPO_URL);
    endpoints.api_base_url = test_override("QFD_TEST_UPDATE_API_BASE_URL").value_or(build::API_BASE_URL);
    endpoints.public_key = test_override("QFD_TEST_UPDATE_PUBLIC_KEY").value_or(build::PUBLIC_KEY);
    endpoints.allowed_hosts = host_list(build::ALLOWED_HOSTS, "QFD_TEST_UPDATE_ALLOWED_HOSTS");
    endpoints.redirect_hosts = host_list(build::REDIRECT_HOSTS, "QFD_TEST_UPDATE_REDIRECT_HOSTS");
    return endpoints;
}

std::string running_version(std::string const& product_version)
{
    return test_override("QFD_TEST_UPDATE_RUNNING_VERSION").value_or(product_version);
}

} // namespace qf::app_update

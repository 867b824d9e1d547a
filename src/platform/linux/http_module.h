#pragma once

// The table of the HTTP module (libqf-http.so, libcurl inside); platform/http_client.h is its public face.

#include "platform/http_client.h"

namespace qf::platform {

struct HttpModule {
    HttpResponse (*perform)(HttpRequest const& request);
    bool (*parse_url)(std::string const& url, UrlParts& parts);
};

inline constexpr char const* HTTP_MODULE_FILE = "libqf-http.so";

} // namespace qf::platform

extern "C" qf::platform::HttpModule const* qf_http_module_v1();

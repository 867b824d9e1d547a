#pragma once

// One command call as it reaches the dispatcher: the name, the arguments (a JSON value, or the raw bytes
// some transports can carry), who called, and the channel that takes exactly one answer.

#include "common/json_full.h" // the payload variant needs the complete type
#include "common/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace qf::ipc {

using Answer = Result<Json>;

struct BytesPayload {
    std::vector<std::uint8_t> data;
};

using Payload = std::variant<Json, BytesPayload>;

// What a command may ask of its caller. Headless drivers have no window; the desktop program passes the
// web view that sent the request.
class Caller {
public:
    virtual ~Caller() = default;
    // True when the calling web view sits in a window that holds exactly one web view (the main window).
    virtual bool is_webview_window() const = 0;
};

struct Invoke {
    std::string command;
    Payload args;
    std::shared_ptr<Caller const> caller; // null in headless drivers
    std::function<void(Answer)> respond; // called exactly once, from any thread
};

// The text a transport gives a request whose name is not in the table.
std::string command_not_found(std::string_view name);

} // namespace qf::ipc

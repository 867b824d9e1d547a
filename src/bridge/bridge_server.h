#pragma once

// qfd-bridge's server: the embedded front end and the command table over HTTP on 127.0.0.1, for a real
// browser. Every request must carry the token of this start (the session cookie that the hand-shake page
// sets from the printed address, or an "Authorization: Bearer" header); the Host header must name this
// server and an Origin header, when present, must be this server's own origin.
//   POST /ipc/NAME   body: the JSON arguments; answer {"ok":true,"value":…} or {"ok":false,"error":"…"}
//   GET  /events     server-sent events, each data line {"event":NAME,"payload":…}
//   GET  other       the embedded files by the page's lookup rules

#include "common/json.h"
#include "common/result.h"

#include <chrono>
#include <memory>
#include <string>

namespace qf::bridge {

class BridgeServer {
public:
    struct Options {
        int port { 0 }; // 0: any free port
        std::string token; // empty: a fresh random token
        // An event stream that carries nothing for this long gets a comment line, so proxies keep it open.
        std::chrono::milliseconds keep_alive { std::chrono::seconds(15) };
    };

    static Result<std::unique_ptr<BridgeServer>> start(Options options);
    ~BridgeServer(); // stops serving

    int port() const;
    std::string const& token() const;
    std::string url() const; // http://127.0.0.1:PORT/#token=TOKEN
    std::string cookie_name() const; // qfd_bridge_PORT

    // Streams an event to every connected event stream (any thread).
    void broadcast(std::string const& name, Json const& payload);

    void stop();

    struct Impl;

private:
    explicit BridgeServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// A fresh 256-bit token as lower-case hex.
Result<std::string> random_token();

} // namespace qf::bridge

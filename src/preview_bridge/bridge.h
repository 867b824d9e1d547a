#pragma once

// Space-bar previews in an outside previewer: the host-native previewer, a line-protocol previewer pipe,
// or a previewer program started per selection, with the built-in pane standing in when none works. The
// bridge's session remembers which previewer is showing and, for a started program, our child.

#include "common/process.h"
#include "common/result.h"
#include "platform/platform_adapter.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qf::settings {
class SettingReader;
}

namespace qf::preview_bridge {

enum class QuickLookStatus { PipeReady, RunningNoPipe, NotRunning, Unknown };

struct PreviewBridgeResult {
    bool success { false };
    std::string backend;
    std::optional<std::string> error;
    bool fallback_builtin { false };
    bool session_active { false };
};

// What the bridge asks of the host. The default answers for this machine: the previewer of the host's
// services, no pipe previewer and no previewer program. The parts outlive the object.
class PreviewHost {
public:
    PreviewHost(platform::HostInfo const& info, platform::HostServices const& services,
        settings::SettingReader const& settings)
        : m_info(info)
        , m_services(services)
        , m_settings(settings)
    {
    }
    virtual ~PreviewHost() = default;
    virtual std::string provider_setting() const;
    virtual bool quick_look_supported() const;
    virtual bool peek_supported() const;
    virtual platform::NativePreviewProvider* native_provider() const;
    // The pipe of the line-protocol previewer, or why it has none.
    virtual Result<std::filesystem::path> quicklook_pipe_path() const;
    virtual bool quicklook_process_running() const;
    // The previewer program started with the selected paths; none when it is not installed.
    virtual std::optional<std::filesystem::path> peek_program() const;

private:
    platform::HostInfo const& m_info;
    platform::HostServices const& m_services;
    settings::SettingReader const& m_settings;
};

class PreviewBridge {
public:
    explicit PreviewBridge(std::shared_ptr<PreviewHost> host);

    PreviewBridgeResult invoke(std::vector<std::string> const& paths);
    PreviewBridgeResult switch_to(std::vector<std::string> const& paths);
    PreviewBridgeResult dismiss();

    std::string read_preview_provider() const;
    QuickLookStatus quicklook_status() const;
    Result<void> send_quicklook_message(std::string const& prefix, std::string const& path) const;
    bool session_active() const;

private:
    struct Session {
        std::string backend;
        std::shared_ptr<process::Child> peek;
    };

    std::optional<Session> session() const;
    void set_session(std::string backend, std::shared_ptr<process::Child> peek = nullptr);
    void clear_session();
    Result<std::shared_ptr<process::Child>> launch_peek(std::vector<std::string> const& paths) const;
    bool close_running_peek();
    PreviewBridgeResult native_invoke(std::string const& provider, std::vector<std::string> const& paths);
    PreviewBridgeResult native_switch(std::vector<std::string> const& paths);
    PreviewBridgeResult native_dismiss();
    // These three remember the session they answer with.
    PreviewBridgeResult show(std::string backend, std::shared_ptr<process::Child> peek = nullptr);
    PreviewBridgeResult show_builtin(std::optional<std::string> reason);
    // The answer to a selection without a local file: the built-in preview when it is the one asked for.
    PreviewBridgeResult show_without_local_path(std::string const& provider);

    PreviewBridgeResult shown(std::string backend) const;
    PreviewBridgeResult closed(std::string backend) const;
    PreviewBridgeResult builtin(std::optional<std::string> reason) const;
    PreviewBridgeResult off() const;
    PreviewBridgeResult refused(std::string message) const;

    std::shared_ptr<PreviewHost> m_host;
    mutable std::mutex m_mutex;
    std::optional<Session> m_session;
};

constexpr char const* QUICKLOOK_TOGGLE = "QuickLook.App.PipeMessages.Toggle|";
constexpr char const* QUICKLOOK_SWITCH = "QuickLook.App.PipeMessages.Switch|";

// Trimmed paths that exist, without "://" texts, in order.
std::vector<std::string> local_preview_paths(std::vector<std::string> const& paths);

} // namespace qf::preview_bridge

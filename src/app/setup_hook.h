#pragma once

// The one-time set-up routine of the desktop program, run on the event loop's thread once window "main"
// exists. Each subsystem contributes its steps to a slot; slots run in the order below, steps of one slot
// in the order they were added. A step reports its own failures as one line on stderr and returns
// success; only an error that start-up cannot survive (switching the window decorations off) is returned,
// which stops the hook.

#include "app/startup.h"
#include "common/result.h"

#include <functional>
#include <string>
#include <vector>

namespace qf::discovery {
class Discovery;
}

namespace qf::extension_host {
struct ExtensionHost;
}

namespace qf::knowledge_service {
class ServiceAddress;
}

namespace qf::managed_dependency {
struct DependencyHost;
}

namespace qf::platform {
class PlatformAdapter;
class RecycleBinAdapter;
} // namespace qf::platform

namespace qf::providers {
class ProviderService;
}

namespace qf::settings {
class Store;
}

namespace qf::app {

class Desktop;

enum class SetupSlot {
    TitleBar, // custom title bar: decorations off, window icon
    WindowIcons, // the window's native icons
    DragFocus, // drag-focus hooks of the file operations
    AcceleratorKeys, // the web view's own accelerator keys
    HostAdjustments, // host-specific window adjustments
    Tray, // primary instance only (the step checks)
    Reveal, // the one-shot reveal flag
    DiscoveryBlacklist, // background load of the discovery exclusion list
    ExampleSeeding, // primary instance only
    GatewayOverride, // file-gateway address from the settings
    KnowledgeOverrides, // knowledge-service address and token from the settings
    WorkingNames, // background clearing of the working names that killed runs left
    ExtensionHost, // feature packs from disk, orphan pruning, settings overlay
    ManagedDependencies, // start-up reconciliation task
    AddFavorite, // the add-favorite hand-off (only called when a path was given)
};

struct SetupContext {
    StartupOptions options;
    Desktop* desktop { nullptr }; // null when the driver has no window
};

using SetupStep = std::function<Result<void>(SetupContext&)>;

class SetupHook {
public:
    void add(SetupSlot slot, std::string name, SetupStep step);

    // Runs the steps. When the program was started with an add-favorite path and no step handles it, that
    // failure is reported; afterwards a non-primary instance started with such a path asks to quit.
    Result<void> run(SetupContext& context) const;

    std::vector<std::string> step_names() const; // in run order

private:
    struct Entry {
        SetupSlot slot;
        std::string name;
        SetupStep step;
    };
    std::vector<Entry> m_steps;
};

// How set-up steps read a boolean setting (the settings store's reader in the program).
using SettingBoolReader = std::function<bool(std::string const& key, bool fallback)>;

// What the set-up steps use of the composition root's services (which outlive the hook's run).
struct SetupServices {
    platform::PlatformAdapter& host;
    discovery::Discovery& discovery;
    knowledge_service::ServiceAddress& knowledge_address;
    providers::ProviderService& providers;
    settings::Store& settings;
    extension_host::ExtensionHost& extensions;
    managed_dependency::DependencyHost& dependencies;
    // Takes what killed replaces parked, at the start-up sweep of working names (none: it stays parked).
    platform::RecycleBinAdapter* trash { nullptr };
};

// Adds the steps of every subsystem that has some (one line per subsystem in setup_steps.cpp), over the
// services of the composition root (register_all.cpp).
void register_setup_steps(SetupHook& hook);
// The same over these services (tests hand in their own).
void register_setup_steps(SetupHook& hook, SetupServices services);

enum class TrayIcon { Shown, Absent };

// The reveal rule: a manual start always reveals; an autostart reveals unless the user chose to start
// hidden, as `read` tells (without a reader, the setting's default: not hidden). Without a tray icon the
// window always shows: nothing could bring a hidden one back.
bool startup_reveal_for(StartupOptions const& options, SettingBoolReader const& read, TrayIcon tray);

} // namespace qf::app

#pragma once

// The freedesktop Trash: items of the home file system go to $XDG_DATA_HOME/Trash, items of other
// volumes to $topdir/.Trash/$uid (when the administrator made a sticky .Trash) or $topdir/.Trash-$uid.
// An item is moved by rename only; when that cannot be done it stays where it is.

#include "platform/platform_adapter.h"
#include "platform/recycle_bin.h"

namespace qf::file_ops {

// Original paths are matched in the display spelling of the host's `rules`.
class FreedesktopTrash final : public platform::RecycleBinAdapter {
public:
    explicit FreedesktopTrash(platform::PathRules const& rules)
        : m_rules(rules)
    {
    }

    Result<void> delete_item(std::string const& path, std::string const& path_text) override;
    Result<std::vector<platform::RecycleBinItem>> list() override;
    Result<std::vector<std::string>> restore(std::vector<std::string> const& original_paths) override;
    bool restore_to(std::string const& original_path, std::string const& target) override;
    Result<void> delete_item_as(std::string const& path, std::string const& original_path) override;
    Result<bool> restore_swapping(std::string const& original_path) override;
    bool supports_list_restore() const override { return true; }
    bool volume_supports_recycle_bin(std::string_view path) const override;

private:
    platform::PathRules const& m_rules;
};

// The host's services with this trash (matching paths by the host's `rules`) in place of the host's own.
class ServicesWithTrash final : public platform::HostServices {
public:
    ServicesWithTrash(platform::PathRules const& rules, platform::HostServices const& host)
        : m_trash(rules)
        , m_host(host)
    {
    }
    platform::RecycleBinAdapter* recycle_bin_adapter() const override { return &m_trash; }
    platform::ShellClipboardAdapter* shell_clipboard_adapter() const override
    {
        return m_host.shell_clipboard_adapter();
    }
    platform::NativePreviewProvider* native_preview_provider() const override
    {
        return m_host.native_preview_provider();
    }

private:
    mutable FreedesktopTrash m_trash; // the adapter interface hands it out for changes
    platform::HostServices const& m_host;
};

// Trash-info "Path=" values: percent-encoding of everything but unreserved characters and "/".
std::string trash_encode_path(std::string_view path);
std::string trash_decode_path(std::string_view text);

} // namespace qf::file_ops

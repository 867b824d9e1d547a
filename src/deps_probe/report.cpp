/*
 * Produces the checklist in two stages: probing the machine, then laying the managed-dependency
 * records over the rows, matched by row id. The first stage asks for the capabilities on the
 * calling thread, because two probes depend on them, runs seven probes side by side and appends
 * their rows in a fixed order. The second stage may change statuses, so the totals are counted
 * again at its end. A std::exception from either stage makes build_deps_probe_report answer with
 * the fallback report.
 */
#include "deps_probe/report.h"

#include "managed_dependency/records.h"
#include "platform/platform_adapter.h"

#include <cstdio>
#include <exception>
#include <thread>

namespace qf::deps_probe {

namespace {

struct ManagedRow {
    char const* record_id;
    char const* row_id;
    char const* title;
    char const* detail;
    char const* fix;
};

// Ties record ids to row ids. Null texts are allowed: a row that has to be created then gets its
// row id as title and an empty detail and fix.
constexpr ManagedRow MANAGED_ROWS[] = {
    { "zolt.knowledge", "knowledge_service", "Knowledge service",
        "本地知识库内容检索服务（zolt-knowledge）。",
        "可在下方启动/停止；或到「扩展 → 服务配置」检查地址与口令。" },
    { "zolt.file-gateway", "zolt_gateway", nullptr, nullptr, nullptr },
    { "zolt.tool-runtime", "tool_gateway", "Tool gateway", "本机工具管理网关（zolt-tool-manager）。",
        "可在下方启动/停止；或到「扩展 → 服务配置」检查地址。" },
};

ManagedRow const* managed_row_for(std::string const& record_id)
{
    for (auto const& row : MANAGED_ROWS) {
        if (record_id == row.record_id)
            return &row;
    }
    return nullptr;
}

// An empty result means the record has no verdict: an existing row keeps the status its probe
// gave, and a newly created one begins as "starting".
std::optional<std::string> status_for_health(std::string const& health)
{
    if (health == "starting")
        return "starting";
    if (health == "healthy")
        return "ok";
    if (health == "unhealthy")
        return "missing";
    return std::nullopt; // unknown
}

// Runs one probe on a thread of its own; the result or the exception comes back through join().
template<class T> class ProbeThread {
public:
    // The thread writes through the captured `this`, so the object must stay where it was built
    // until the thread has ended; do not move it.
    template<class F>
    explicit ProbeThread(F fn)
        : m_thread([this, fn = std::move(fn)] {
            // An exception that leaves a thread's function ends the program, so it is stored here
            // and rethrown in join().
            try {
                m_result = fn();
            } catch (...) {
                m_error = std::current_exception();
            }
        })
    {
    }
    // Call once: the result is moved out, and a second join of the same thread throws. Waiting for
    // the thread's end also makes its writes visible here, which is why the members need no lock.
    // The probe's name is put before the message of the exception.
    T join(char const* name)
    {
        m_thread.join();
        if (m_error) {
            try {
                std::rethrow_exception(m_error);
            } catch (std::exception const& e) {
                throw std::runtime_error(std::string(name) + ": " + e.what());
            } catch (...) {
                throw std::runtime_error(name);
            }
        }
        return std::move(*m_result);
    }

private:
    std::optional<T> m_result;
    std::exception_ptr m_error;
    std::jthread m_thread; // last: started once the members above exist
};

} // namespace

ProbeEnvironment host_probe_environment(ProbeHost host)
{
    ProbeEnvironment environment;
    // The capture binds to the object that host.info refers to, not to the parameter `host`, which
    // is gone when the returned functions are called.
    environment.capabilities = [&info = host.info] { return info.capabilities(); };
    environment.has_native_preview
        = [&services = host.services] { return services.native_preview_provider() != nullptr; };
    environment.terminals = [&programs = host.programs] { return programs.detect_terminals(); };
    environment.open_tools = [&programs = host.programs] { return programs.detect_open_tools(); };
    environment.quicklook_status = [] { return QuickLookOutcome::Undetermined; }; // no QuickLook on this host
    environment.library_dirs = default_library_dirs();
    environment.gateway_health = host.gateway_health;
    return environment;
}

DepsProbeReport probe_dependencies(ProbeEnvironment const& environment)
{
    DepsProbeReport report;
    report.items.push_back(probe_webview_runtime(environment.library_dirs));
    auto capabilities = environment.capabilities();
    bool native_preview = false;
    bool windows_quicklook = false;
    // At most one of the two flags becomes true: a native preview provider takes precedence, and
    // without the capability the provider is not even asked for.
    if (capabilities.quick_look_preview) {
        native_preview = environment.has_native_preview();
        windows_quicklook = !native_preview;
    }
    bool peek_capable = capabilities.peek_preview;
    // Local copies let the [=] lambdas below carry just the function they use; naming
    // `environment` there would copy the whole structure.
    auto quicklook_status = environment.quicklook_status;
    auto terminals = environment.terminals;
    auto open_tools = environment.open_tools;

    std::optional<DepsProbeItem> gateway, rclone, bookmarks, terminal_row, editors;
    // The outer optional is the slot that join fills, the inner one says whether the probe has a
    // row at all for this host.
    std::optional<std::optional<DepsProbeItem>> quicklook, peek;
    {
        // All the threads start before the first join, so the wait is about as long as the slowest
        // probe, not the sum of them.
        ProbeThread<DepsProbeItem> t_gateway(
            [gateway = environment.gateway_health] { return file_gateway_row(gateway()); });
        ProbeThread<DepsProbeItem> t_rclone([] { return probe_rclone(); });
        ProbeThread<std::optional<DepsProbeItem>> t_quicklook([=] {
            return probe_quicklook(native_preview, windows_quicklook, quicklook_status,
                [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
        });
        ProbeThread<std::optional<DepsProbeItem>> t_peek([=] { return probe_powertoys_peek(peek_capable); });
        ProbeThread<DepsProbeItem> t_bookmarks([] { return probe_browser_bookmarks(); });
        ProbeThread<DepsProbeItem> t_terminals([=] { return probe_terminals(terminals()); });
        ProbeThread<DepsProbeItem> t_editors([=] { return probe_editors(open_tools()); });
        // Every thread is joined before a failure leaves (the destructors join the rest).
        gateway = t_gateway.join("gateway probe");
        // The joins run in a fixed order, so when several probes fail, the first one in this order
        // is reported, whichever failed first in time.
        rclone = t_rclone.join("rclone probe");
        quicklook = t_quicklook.join("quicklook probe");
        peek = t_peek.join("peek probe");
        bookmarks = t_bookmarks.join("bookmarks probe");
        terminal_row = t_terminals.join("terminals probe");
        editors = t_editors.join("ides probe");
    }
    report.items.push_back(std::move(*gateway));
    report.items.push_back(std::move(*rclone));
    if (*quicklook)
        report.items.push_back(std::move(**quicklook));
    if (*peek)
        report.items.push_back(std::move(**peek));
    report.items.push_back(std::move(*bookmarks));
    report.items.push_back(std::move(*terminal_row));
    report.items.push_back(std::move(*editors));
    report.items.push_back(ai_addon_row());
    recount(report);
    report.generated_at_ms = wall_clock_ms();
    return report;
}

void project_managed_rows(DepsProbeReport& report, std::optional<std::filesystem::path> const& config_dir)
{
    if (!config_dir)
        return;
    auto records = managed_dependency::list_managed_dependency_records(*config_dir);
    // A failed listing leaves the probed rows as they are; the report is still delivered.
    if (!records) {
        auto line = "managed_dependency projection: registry read failed: " + records.error().message + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    } else {
        for (auto const& record : *records) {
            auto const* mapping = managed_row_for(record.id);
            if (!mapping)
                continue;
            // Looked up afresh for each record, because push_back may move the rows and leave
            // older pointers dangling. For the same reason a new row's address is taken after it
            // was added.
            DepsProbeItem* row = nullptr;
            for (auto& item : report.items) {
                if (item.id == mapping->row_id) {
                    row = &item;
                    break;
                }
            }
            if (!row) {
                report.items.push_back(probe_row_optional(mapping->row_id,
                    status_for_health(std::string(managed_dependency::health_name(record.health)))
                        .value_or("starting"),
                    mapping->title ? mapping->title : mapping->row_id, mapping->detail ? mapping->detail : "",
                    mapping->fix ? mapping->fix : ""));
                row = &report.items.back();
            }
            row->mode = std::string(managed_dependency::mode_name(record.mode));
            row->actionable = true;
            if (auto status = status_for_health(std::string(managed_dependency::health_name(record.health))))
                row->status = *status;
            // An unhealthy record gives "configOnly" in any mode but Managed; a managed one gives
            // "managedOnly" when a spawned process id is recorded and "both" when not.
            if (record.health == managed_dependency::DependencyHealth::Unhealthy) {
                if (record.mode != managed_dependency::DependencyMode::Managed)
                    row->unavailable_reason = "configOnly";
                else
                    row->unavailable_reason = record.spawned_pid ? "managedOnly" : "both";
            } else {
                // Clears a reason that an earlier record for the same row may have left.
                row->unavailable_reason.reset();
            }
        }
    }
    // The totals from the first stage are stale once a status changed: an optional row turned from
    // "missing" to "ok" lowers missing_optional by one.
    recount(report);
}

// The totals are set by hand. Do not pass this report to recount: with no rows it would count
// nothing missing and set required_ok to true.
DepsProbeReport fallback_report()
{
    DepsProbeReport report;
    report.generated_at_ms = wall_clock_ms();
    report.required_ok = false;
    report.missing_required = 1;
    report.missing_optional = 0;
    return report;
}

DepsProbeReport build_deps_probe_report(
    ProbeEnvironment const& environment, std::optional<std::filesystem::path> const& config_dir)
{
    // Both stages work on a local report, so a failure in the second also drops the rows already
    // probed.
    try {
        auto report = probe_dependencies(environment);
        project_managed_rows(report, config_dir);
        return report;
    } catch (std::exception const& e) {
        auto line = std::string("deps_probe_get: ") + e.what() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        return fallback_report();
    }
}

} // namespace qf::deps_probe

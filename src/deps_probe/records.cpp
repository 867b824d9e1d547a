/*
 * Builds checklist rows, totals them and turns rows and report into JSON. The totals are stored in
 * the report, not worked out on reading, and report_to_json copies them as they stand. Code that
 * adds a row or changes a status must therefore call recount before the report is sent.
 */
#include "deps_probe/records.h"

#include "common/json_full.h"
#include "ipc/answers.h"

#include <chrono>

namespace qf::deps_probe {

DepsProbeItem probe_row(std::string id, std::string kind, std::string status, std::string title,
    std::string detail, std::string fix)
{
    DepsProbeItem item;
    item.id = std::move(id);
    item.kind = std::move(kind);
    item.status = std::move(status);
    item.title = std::move(title);
    item.detail = std::move(detail);
    item.fix = std::move(fix);
    return item;
}

DepsProbeItem probe_row_optional(
    std::string id, std::string status, std::string title, std::string detail, std::string fix)
{
    return probe_row(
        std::move(id), "optional", std::move(status), std::move(title), std::move(detail), std::move(fix));
}

// The two kinds have different thresholds: a required row counts for anything but "ok", an
// optional row for "missing" alone. A required "warn", an optional "warn" and an optional
// "missing" give {1, 1}.
std::pair<std::uint32_t, std::uint32_t> count_missing(std::vector<DepsProbeItem> const& items)
{
    std::uint32_t required = 0;
    std::uint32_t optional = 0;
    for (auto const& item : items) {
        if (item.kind == "required" && item.status != "ok")
            ++required;
        else if (item.kind == "optional" && item.status == "missing")
            ++optional;
    }
    return { required, optional };
}

void recount(DepsProbeReport& report)
{
    auto [required, optional] = count_missing(report.items);
    report.missing_required = required;
    report.missing_optional = optional;
    report.required_ok = required == 0;
}

std::uint64_t wall_clock_ms()
{
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives a negative count, which would wrap to a huge unsigned number;
    // it is answered as 0.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

Json item_to_json(DepsProbeItem const& item)
{
    Json out = Json::object();
    out["id"] = item.id;
    out["kind"] = item.kind;
    out["status"] = item.status;
    out["title"] = item.title;
    out["detail"] = item.detail;
    out["fix"] = item.fix;
    // From here on a key is written when there is something to say, so a reader has to take an
    // absent "actionable" as false.
    if (item.mode)
        out["mode"] = *item.mode;
    if (item.actionable)
        out["actionable"] = true;
    if (item.unavailable_reason)
        out["unavailableReason"] = *item.unavailable_reason;
    return out;
}

Json report_to_json(DepsProbeReport const& report)
{
    Json out = Json::object();
    out["generatedAtMs"] = report.generated_at_ms;
    out["items"] = ipc::list_json(report.items, item_to_json);
    out["requiredOk"] = report.required_ok;
    out["missingRequired"] = report.missing_required;
    out["missingOptional"] = report.missing_optional;
    return out;
}

} // namespace qf::deps_probe

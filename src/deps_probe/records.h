#pragma once

// The rows of the dependency checklist and the report that carries them.

#include "common/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qf::deps_probe {

struct DepsProbeItem {
    std::string id;
    std::string kind; // "required" or "optional"
    std::string status; // "ok", "warn", "missing", "unbridged" or "starting"
    std::string title;
    std::string detail;
    std::string fix;
    std::optional<std::string> mode; // "config" or "managed", only on rows a managed record backs
    std::optional<std::string> unavailable_reason; // "configOnly", "both" or "managedOnly"
    bool actionable { false };
};

struct DepsProbeReport {
    std::uint64_t generated_at_ms { 0 };
    std::vector<DepsProbeItem> items;
    bool required_ok { false };
    std::uint32_t missing_required { 0 };
    std::uint32_t missing_optional { 0 };
};

DepsProbeItem probe_row(std::string id, std::string kind, std::string status, std::string title,
    std::string detail, std::string fix);
DepsProbeItem probe_row_optional(
    std::string id, std::string status, std::string title, std::string detail, std::string fix);

// (required rows not "ok", optional rows "missing").
std::pair<std::uint32_t, std::uint32_t> count_missing(std::vector<DepsProbeItem> const& items);

// Sets the counts and requiredOk from the rows.
void recount(DepsProbeReport& report);

std::uint64_t wall_clock_ms();

Json item_to_json(DepsProbeItem const& item);
Json report_to_json(DepsProbeReport const& report);

} // namespace qf::deps_probe

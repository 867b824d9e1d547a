#pragma once

// The six built-in AI providers, the normalisation that keeps them first in the list, and the rules of
// the provider commands. The back end only stores these records; it never calls a provider.

#include "ai/config.h"
#include "ai/host.h"
#include "common/result.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qf::ai {

struct ProviderPreset {
    char const* id;
    char const* display_name;
    char const* base_url;
    char const* default_model;
};

extern ProviderPreset const PROVIDER_PRESETS[6];

bool is_builtin_provider_id(std::string_view id);

// The presets first in table order (stored values merged in), then the stored compatible providers.
void normalize_ai_providers(AiConfigDocument& document);

// Errors: "AI_PROVIDER_ID_EMPTY", "AI_PROVIDER_ID_INVALID".
Result<std::string> validate_provider_id(std::string_view id);

// One character per character of the display name: a-z and 0-9 kept, A-Z lower-cased, anything else "-".
std::string derive_provider_id(std::string_view display_name);

struct AiProviderPatch {
    std::optional<std::string> display_name;
    std::optional<bool> enabled;
    std::optional<std::string> base_url;
    std::optional<std::string> api_key;
    std::optional<std::string> default_model;
};

Result<AiProviderPatch> parse_ai_provider_patch(Json const& value);

struct CompatibleProviderInput {
    std::optional<std::string> id;
    std::string display_name;
    std::string base_url;
    std::string api_key;
    std::string default_model;
};

// Changes of the provider commands on a loaded, normalised document.
Result<void> set_provider_enabled(AiConfigDocument& document, std::string_view id, bool enabled);
Result<void> update_provider(AiConfigDocument& document, std::string_view id, AiProviderPatch const& patch);
Result<void> upsert_compatible_provider(AiConfigDocument& document, CompatibleProviderInput const& input);
// Refuses preset ids before anything else.
Result<void> remove_provider(AiConfigDocument& document, std::string_view id);

// A change of the providers of the program's configuration, saved: the list is normalised first.
Result<AiConfigDocument> change_ai_providers(
    AiHost const& host, std::function<Result<void>(AiConfigDocument&)> const& change);

} // namespace qf::ai

/*
 * Keeps the provider list of a configuration document in order and applies the edits made to it. A
 * save goes through change_ai_providers, which normalises the list inside change_ai_config and
 * then runs one of the edit functions on the same document. Those look a provider up by id, check
 * the input before they assign, and answer failures as error codes. Preset ids are reserved: such
 * entries can be edited and switched, but neither removed nor taken over by a compatible provider.
 */
#include "ai/providers.h"

#include "ai/store.h"
#include "common/json_full.h"
#include "common/json_record.h"
#include "common/text.h"

#include <algorithm>

namespace qf::ai {

// The row order is the order of the normalised list. The size is repeated in the header's
// declaration, so a new row changes both places. A new id also becomes reserved, and a stored
// compatible provider that already uses it is merged into the preset.
ProviderPreset const PROVIDER_PRESETS[6] = {
    { "openai", "OpenAI", "https://api.openai.com/v1", "gpt-4o" },
    { "anthropic", "Anthropic", "https://api.anthropic.com", "claude-sonnet-4-5" },
    { "azure-openai", "Azure OpenAI", "https://YOUR-RESOURCE-NAME.openai.azure.com", "gpt-4o" },
    { "deepseek", "DeepSeek", "https://api.deepseek.com/v1", "deepseek-chat" },
    { "moonshot", "Moonshot (Kimi)", "https://api.moonshot.cn/v1", "moonshot-v1-auto" },
    { "groq", "Groq", "https://api.groq.com/openai/v1", "llama-3.3-70b-versatile" },
};

namespace {

std::string trimmed(std::string_view text) { return std::string(qf::trim_unicode_space(text)); }

// Null when no record has the id. The pointer is into the vector, so it must not be used after a
// push_back or a normalisation.
AiProvider* find_provider(AiConfigDocument& document, std::string_view id)
{
    return find_record(document.ai_providers, id);
}

// Runs `change` on the provider with this id and, where it succeeds, marks the provider updated.
template<class Change>
Result<void> change_provider(AiConfigDocument& document, std::string_view id, Change change)
{
    return change_record(
        document.ai_providers, id, "AI_PROVIDER_UNKNOWN", [&](AiProvider& p) -> Result<void> {
            // A failed change returns here, before the time stamp. Fields it had already assigned
            // would stay assigned, so a change has to validate first.
            QF_TRY_VOID(change(p));
            p.updated_at = now_unix_millis();
            return {};
        });
}

// Byte length of the UTF-8 sequence that starts with `lead` (1 for stray bytes).
size_t utf8_length(unsigned char lead)
{
    // Tested from the highest range down. 0xF8 and above fall through to the next test and count
    // as 1 there; continuation bytes 0x80 to 0xBF reach the last return.
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace

bool is_builtin_provider_id(std::string_view id)
{
    // An exact comparison: "groq" matches and "Groq" does not, so user input has to be lower-cased
    // before this test means anything.
    return std::any_of(std::begin(PROVIDER_PRESETS), std::end(PROVIDER_PRESETS),
        [id](ProviderPreset const& preset) { return id == preset.id; });
}

void normalize_ai_providers(AiConfigDocument& document)
{
    // Built as a new list, so a stored record that is neither a preset nor "compatible"
    // disappears. If several records share a preset's id, the first one supplies the values.
    std::vector<AiProvider> out;
    for (auto const& preset : PROVIDER_PRESETS) {
        auto stored = std::find_if(document.ai_providers.begin(), document.ai_providers.end(),
            [&](AiProvider const& p) { return p.id == preset.id; });
        AiProvider p;
        // Id, name and kind come from the table even when a record is stored, so a stored name for
        // a preset has no effect.
        p.id = preset.id;
        p.display_name = preset.display_name;
        p.kind = "preset";
        if (stored != document.ai_providers.end()) {
            p.enabled = stored->enabled;
            // A blank address falls back to the preset's. The trimming serves the test only; a
            // non-blank value is kept as stored. The key has no such fallback and may stay empty.
            p.base_url
                = qf::trim_unicode_space(stored->base_url).empty() ? preset.base_url : stored->base_url;
            p.api_key = stored->api_key;
            p.default_model = qf::trim_unicode_space(stored->default_model).empty() ? preset.default_model
                                                                                    : stored->default_model;
            p.created_at = stored->created_at;
            p.updated_at = stored->updated_at;
        } else {
            p.base_url = preset.base_url;
            p.default_model = preset.default_model;
            p.created_at = p.updated_at = now_unix_millis();
        }
        out.push_back(std::move(p));
    }
    // The preset test keeps an id from appearing twice: a compatible record under a preset's id
    // was already open to the merge above.
    for (auto& p : document.ai_providers)
        if (p.kind == "compatible" && !is_builtin_provider_id(p.id))
            out.push_back(std::move(p));
    document.ai_providers = std::move(out);
}

Result<std::string> validate_provider_id(std::string_view id)
{
    // Trimmed and lower-cased before the checks, so " My-ID " is accepted and answered as "my-id".
    // Callers must go on with the returned text, not with their input.
    auto text = ascii_lower(qf::trim_unicode_space(id));
    if (text.empty())
        return Error { "AI_PROVIDER_ID_EMPTY" };
    bool valid = text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
    if (!valid)
        return Error { "AI_PROVIDER_ID_INVALID" };
    return text;
}

// Dashes are neither merged nor stripped: "Groq 2é" gives "groq-2-", the two-byte é counting once.
// The result may still fail validate_provider_id, for instance when the name has more than 64
// characters.
std::string derive_provider_id(std::string_view display_name)
{
    std::string out;
    for (size_t i = 0; i < display_name.size();) {
        auto c = static_cast<unsigned char>(display_name[i]);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += static_cast<char>(c);
        else if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c - 'A' + 'a');
        else
            out += '-';
        // The minimum stops a sequence cut off at the end of the text from stepping past it.
        i += std::min(utf8_length(c), display_name.size() - i);
    }
    return out;
}

Result<AiProviderPatch> parse_ai_provider_patch(Json const& value)
{
    auto view = QF_TRY(json_record::RecordView::open(value, "struct AiProviderPatch", 5));
    using json_record::read_bool, json_record::read_string;
    AiProviderPatch patch;
    // An absent field leaves its patch member empty, which update_provider takes as "keep the
    // stored value".
    patch.display_name = QF_TRY(view.optional_field(0, "displayName", read_string));
    patch.enabled = QF_TRY(view.optional_field(1, "enabled", read_bool));
    patch.base_url = QF_TRY(view.optional_field(2, "baseUrl", read_string));
    patch.api_key = QF_TRY(view.optional_field(3, "apiKey", read_string));
    patch.default_model = QF_TRY(view.optional_field(4, "defaultModel", read_string));
    return patch;
}

Result<void> set_provider_enabled(AiConfigDocument& document, std::string_view id, bool enabled)
{
    return change_provider(document, id, [&](AiProvider& p) -> Result<void> {
        p.enabled = enabled;
        return {};
    });
}

Result<void> update_provider(AiConfigDocument& document, std::string_view id, AiProviderPatch const& patch)
{
    return change_provider(document, id, [&](AiProvider& p) -> Result<void> {
        if (patch.display_name) {
            auto name = trimmed(*patch.display_name);
            // A blank name is refused for presets too, and before any other field is assigned, so
            // a refused patch leaves the provider as it was.
            if (name.empty())
                return Error { "AI_PROVIDER_NAME_EMPTY" };
            // For a preset the new name is dropped without an error, since normalisation would
            // restore the table's name anyway.
            if (p.kind == "compatible")
                p.display_name = std::move(name);
        }
        if (patch.enabled)
            p.enabled = *patch.enabled;
        // A blank value is stored as empty. For a preset, the next normalisation turns an empty
        // address or model back into the default, while an empty key stays cleared.
        if (patch.base_url)
            p.base_url = trimmed(*patch.base_url);
        if (patch.api_key)
            p.api_key = trimmed(*patch.api_key);
        if (patch.default_model)
            p.default_model = trimmed(*patch.default_model);
        return {};
    });
}

Result<void> upsert_compatible_provider(AiConfigDocument& document, CompatibleProviderInput const& input)
{
    auto name = trimmed(input.display_name);
    if (name.empty())
        return Error { "AI_PROVIDER_NAME_EMPTY" };
    // Without an explicit id, the name decides it: "My Server" becomes "my-server", so the same
    // name sent again updates that entry, and "Groq" ends in the conflict below.
    auto id = QF_TRY(validate_provider_id(input.id ? *input.id : derive_provider_id(name)));
    if (is_builtin_provider_id(id))
        return Error { "AI_PROVIDER_ID_CONFLICT" };
    normalize_ai_providers(document);
    auto now = now_unix_millis();
    if (auto* existing = find_provider(document, id)) {
        if (existing->kind != "compatible")
            return Error { "AI_PROVIDER_ID_CONFLICT" };
        // An update leaves the enabled flag and the creation time alone; a new entry starts
        // enabled.
        existing->display_name = name;
        existing->base_url = trimmed(input.base_url);
        existing->api_key = trimmed(input.api_key);
        existing->default_model = trimmed(input.default_model);
        existing->updated_at = now;
        return {};
    }
    AiProvider p;
    p.id = id;
    p.display_name = name;
    p.kind = "compatible";
    p.enabled = true;
    p.base_url = trimmed(input.base_url);
    p.api_key = trimmed(input.api_key);
    p.default_model = trimmed(input.default_model);
    p.created_at = p.updated_at = now;
    document.ai_providers.push_back(std::move(p));
    return {};
}

Result<void> remove_provider(AiConfigDocument& document, std::string_view id)
{
    if (is_builtin_provider_id(id))
        return Error { "AI_PROVIDER_BUILTIN_REMOVE" };
    normalize_ai_providers(document);
    // The id is compared as given, without trimming or lower-casing. All records with that id go,
    // and none found is an error.
    auto removed = std::erase_if(document.ai_providers, [id](AiProvider const& p) { return p.id == id; });
    if (removed == 0)
        return Error { "AI_PROVIDER_UNKNOWN" };
    return {};
}

Result<AiConfigDocument> change_ai_providers(
    AiHost const& host, std::function<Result<void>(AiConfigDocument&)> const& change)
{
    return change_ai_config(host, [&](AiConfigDocument& document) {
        // Normalising first lets the change find a preset that was never stored.
        normalize_ai_providers(document);
        return change(document);
    });
}

} // namespace qf::ai

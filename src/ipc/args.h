#pragma once

// The shared argument decoder. Every failure reads "invalid args `KEY` for command `CMD`: REASON" with the
// reasons the front end knows: a missing key (also when the arguments are no JSON object), a bytes
// payload, or the JSON reader's description of a type mismatch. Optional arguments that are absent or
// null are no error.

#include "common/json.h"
#include "common/result.h"
#include "ipc/invoke.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::ipc {

class Args {
public:
    Args(std::string_view command, Payload const& payload);

    std::string_view command() const { return m_command; }

    Result<std::string> required_string(std::string_view key) const;
    Result<std::optional<std::string>> optional_string(std::string_view key) const;
    Result<std::vector<std::string>> string_list(std::string_view key) const;
    Result<std::optional<std::vector<std::string>>> optional_string_list(std::string_view key) const;
    Result<bool> required_bool(std::string_view key) const;
    Result<std::optional<bool>> optional_bool(std::string_view key) const;
    Result<std::int64_t> required_i64(std::string_view key) const;
    Result<std::optional<std::int64_t>> optional_i64(std::string_view key) const;
    Result<std::uint64_t> required_u64(std::string_view key) const;
    Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
    Result<std::uint32_t> required_u32(std::string_view key) const;
    Result<std::optional<std::uint32_t>> optional_u32(std::string_view key) const;
    Result<double> required_f64(std::string_view key) const;
    Result<std::optional<double>> optional_f64(std::string_view key) const;
    // A JSON value taken whole; null is a value here.
    Result<Json> required_value(std::string_view key) const;
    Result<std::optional<Json>> optional_value(std::string_view key) const;

    // A record decoded by a parser. The parser returns the type-mismatch reason as its error message.
    template<class Parse>
    auto required_record(std::string_view key, Parse parse) const
        -> decltype(parse(std::declval<Json const&>()))
    {
        auto raw = QF_TRY(lookup(key, Need::Required));
        auto parsed = parse(*raw);
        if (!parsed)
            return fail(key, parsed.error().message);
        return parsed;
    }
    template<class Parse>
    auto optional_record(std::string_view key, Parse parse) const
        -> Result<std::optional<std::decay_t<decltype(parse(std::declval<Json const&>()).value())>>>
    {
        using T = std::decay_t<decltype(parse(std::declval<Json const&>()).value())>;
        auto raw = QF_TRY(lookup(key, Need::Optional));
        if (!raw)
            return std::optional<T> {};
        auto parsed = parse(*raw);
        if (!parsed)
            return fail(key, parsed.error().message);
        return std::optional<T> { std::move(parsed).value() };
    }

    // The argument error for a key with a reason, for checks a command makes on a decoded value.
    Error fail(std::string_view key, std::string_view reason) const;

private:
    enum class Need { Required, Optional };
    // Required: the value (never null pointer). Optional: nullptr when absent or null.
    Result<Json const*> lookup(std::string_view key, Need need) const;

    std::string m_command;
    Payload const& m_payload;
};

// The JSON reader's description of a value that does not fit: "invalid type: integer `5`, expected a string".
std::string type_mismatch(Json const& value, std::string_view expected);

} // namespace qf::ipc

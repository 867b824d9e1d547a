/*
 * Decodes the named arguments of a command into typed values and turns each failure into an error
 * that names the key and the command. The public getters share one path: lookup finds the raw
 * value in the payload, a converter checks its type, and fail wraps the converter's bare reason.
 * Most getters are generated by two macros, one for required and one for optional keys, so a rule
 * changed there applies to all of them.
 */
#include "ipc/args.h"

#include "common/json_full.h"
#include "common/json_record.h"

#include <cmath>
#include <limits>

namespace qf::ipc {

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

namespace {

// Accepts an integer only if it fits T. For u32, 5000000000 fails with "invalid value: integer
// `5000000000`, expected u32", while a value of another type gets the type-mismatch text instead.
template<class T> Result<T> to_integer(Json const& value, char const* expected)
{
    // Unsigned values must be tested first, because is_number_integer is also true for them and
    // reading one above the int64 maximum as signed would change its value.
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return Error { "invalid value: integer `" + std::to_string(v) + "`, expected " + expected };
        return static_cast<T>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (v < 0)
                return Error { "invalid value: integer `" + std::to_string(v) + "`, expected " + expected };
        }
        // Both sides become long double so that a signed v is not converted to unsigned in the
        // comparison when T is a 64-bit unsigned type.
        if (static_cast<long double>(v) > static_cast<long double>(std::numeric_limits<T>::max())
            || static_cast<long double>(v) < static_cast<long double>(std::numeric_limits<T>::min()))
            return Error { "invalid value: integer `" + std::to_string(v) + "`, expected " + expected };
        return static_cast<T>(v);
    }
    // Floating-point numbers end here too, so 5.0 is refused rather than rounded or truncated.
    return Error { type_mismatch(value, expected) };
}

Result<std::string> to_string(Json const& value)
{
    if (!value.is_string())
        return Error { type_mismatch(value, "a string") };
    return value.get<std::string>();
}

// One item that is not a string fails the whole list, and the reason describes that item rather
// than the array. An empty array is a valid, empty list.
Result<std::vector<std::string>> to_string_list(Json const& value)
{
    if (!value.is_array())
        return Error { type_mismatch(value, "a sequence") };
    std::vector<std::string> out;
    out.reserve(value.size());
    for (auto const& item : value) {
        if (!item.is_string())
            return Error { type_mismatch(item, "a string") };
        out.push_back(item.get<std::string>());
    }
    return out;
}

Result<bool> to_bool(Json const& value)
{
    if (!value.is_boolean())
        return Error { type_mismatch(value, "a boolean") };
    return value.get<bool>();
}

// Integers are accepted as well and converted, so those beyond 2^53 may lose precision.
Result<double> to_f64(Json const& value)
{
    if (!value.is_number())
        return Error { type_mismatch(value, "f64") };
    return value.get<double>();
}

} // namespace

std::string type_mismatch(Json const& value, std::string_view expected)
{
    return json_record::type_mismatch(value, expected);
}

// The command name is copied but the payload is held by reference, so the payload must outlive
// this object.
Args::Args(std::string_view command, Payload const& payload)
    : m_command(command)
    , m_payload(payload)
{
}

Error Args::fail(std::string_view key, std::string_view reason) const
{
    return Error { "invalid args `" + std::string(key) + "` for command `" + m_command
        + "`: " + std::string(reason) };
}

// The returned pointer leads into the payload, so nothing is copied until a converter runs. A
// bytes payload is an error even for an optional key, whereas arguments that are not an object
// simply contain no keys.
Result<Json const*> Args::lookup(std::string_view key, Need need) const
{
    if (std::holds_alternative<BytesPayload>(m_payload))
        return fail(key,
            "command " + m_command + " expected a value for key " + std::string(key)
                + " but the IPC call used a bytes payload");
    auto const& json = std::get<Json>(m_payload);
    Json const* found = nullptr;
    if (json.is_object()) {
        auto it = json.find(key);
        if (it != json.end())
            found = &*it;
    }
    // Null counts as absent only for optional keys. A required null is passed on: the typed
    // converters refuse it, and required_value returns it as a value.
    if (need == Need::Optional)
        return (found && !found->is_null()) ? found : nullptr;
    if (!found)
        return fail(key, "command " + m_command + " missing required key " + std::string(key));
    return found;
}

// The converter knows neither key nor command, so its message is taken as the reason and wrapped
// by fail.
#define QF_REQUIRED(name, type, convert)                                                                     \
    Result<type> Args::name(std::string_view key) const                                                      \
    {                                                                                                        \
        auto raw = QF_TRY(lookup(key, Need::Required));                                                      \
        auto converted = convert(*raw);                                                                      \
        if (!converted)                                                                                      \
            return fail(key, converted.error().message);                                                     \
        return converted;                                                                                    \
    }
// A null pointer from lookup means success with an empty optional; a value that is present but has
// the wrong type is still an error.
#define QF_OPTIONAL(name, type, convert)                                                                     \
    Result<std::optional<type>> Args::name(std::string_view key) const                                       \
    {                                                                                                        \
        auto raw = QF_TRY(lookup(key, Need::Optional));                                                      \
        if (!raw)                                                                                            \
            return std::optional<type> {};                                                                   \
        auto converted = convert(*raw);                                                                      \
        if (!converted)                                                                                      \
            return fail(key, converted.error().message);                                                     \
        return std::optional<type> { std::move(converted).value() };                                         \
    }

QF_REQUIRED(required_string, std::string, to_string)
QF_OPTIONAL(optional_string, std::string, to_string)
QF_REQUIRED(string_list, std::vector<std::string>, to_string_list)
QF_OPTIONAL(optional_string_list, std::vector<std::string>, to_string_list)
QF_REQUIRED(required_bool, bool, to_bool)
QF_OPTIONAL(optional_bool, bool, to_bool)
QF_REQUIRED(required_f64, double, to_f64)
QF_OPTIONAL(optional_f64, double, to_f64)

static Result<std::int64_t> to_i64(Json const& v) { return to_integer<std::int64_t>(v, "i64"); }
// The macros call a converter with the value alone, so these wrappers bind the integer type and
// the name shown in its messages.
static Result<std::uint64_t> to_u64(Json const& v) { return to_integer<std::uint64_t>(v, "u64"); }
static Result<std::uint32_t> to_u32(Json const& v) { return to_integer<std::uint32_t>(v, "u32"); }
QF_REQUIRED(required_i64, std::int64_t, to_i64)
QF_OPTIONAL(optional_i64, std::int64_t, to_i64)
QF_REQUIRED(required_u64, std::uint64_t, to_u64)
QF_OPTIONAL(optional_u64, std::uint64_t, to_u64)
QF_REQUIRED(required_u32, std::uint32_t, to_u32)
QF_OPTIONAL(optional_u32, std::uint32_t, to_u32)

#undef QF_REQUIRED
#undef QF_OPTIONAL

Result<Json> Args::required_value(std::string_view key) const
{
    auto raw = QF_TRY(lookup(key, Need::Required));
    return *raw;
}

Result<std::optional<Json>> Args::optional_value(std::string_view key) const
{
    // Because lookup turns null into nullptr, a result that holds a value never holds JSON null.
    auto raw = QF_TRY(lookup(key, Need::Optional));
    if (!raw)
        return std::optional<Json> {};
    return std::optional<Json> { *raw };
}

} // namespace qf::ipc

#include "work_groups/json_read.h"

#include "common/json_full.h"
#include "ipc/args.h"

#include <cmath>
#include <limits>

namespace qf::work_groups {

Result<RecordView> RecordView::open(
    Json const& value, std::string_view name, size_t fields, size_t min_fields)
{
    if (value.is_object())
        return RecordView(&value);
    if (value.is_array()) {
        if (value.size() < min_fields)
            return Error { "invalid length " + std::to_string(value.size()) + ", expected "
                + std::string(name) + " with " + std::to_string(fields) + " elements" };
        if (value.size() > fields)
            return Error { "invalid length " + std::to_string(value.size())
                + ", expected fewer elements in array" };
        return RecordView(&value);
    }
    return Error { ipc::type_mismatch(value, name) };
}

Result<Json const*> RecordView::required(size_t index, std::string_view key) const
{
    if (m_value->is_array()) {
        if (index < m_value->size())
            return &(*m_value)[index];
    } else {
        auto it = m_value->find(key);
        if (it != m_value->end())
            return &*it;
    }
    return Error { "missing field `" + std::string(key) + "`" };
}

Json const* RecordView::optional(size_t index, std::string_view key) const
{
    Json const* found = nullptr;
    if (m_value->is_array()) {
        if (index < m_value->size())
            found = &(*m_value)[index];
    } else {
        auto it = m_value->find(key);
        if (it != m_value->end())
            found = &*it;
    }
    return (found && !found->is_null()) ? found : nullptr;
}

Result<std::string> read_string(Json const& value)
{
    if (!value.is_string())
        return Error { ipc::type_mismatch(value, "a string") };
    return value.get<std::string>();
}

Result<bool> read_bool(Json const& value)
{
    if (!value.is_boolean())
        return Error { ipc::type_mismatch(value, "a boolean") };
    return value.get<bool>();
}

Result<std::vector<std::string>> read_string_list(Json const& value)
{
    if (!value.is_array())
        return Error { ipc::type_mismatch(value, "a sequence") };
    std::vector<std::string> out;
    for (auto const& item : value)
        out.push_back(QF_TRY(read_string(item)));
    return out;
}

namespace {

template<class T> Result<T> read_integer(Json const& value, char const* expected)
{
    auto out_of_range = [&](std::string shown) {
        return Error { "invalid value: integer `" + shown + "`, expected " + expected };
    };
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return out_of_range(std::to_string(v));
        return static_cast<T>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if (std::is_unsigned_v<T> && v < 0)
            return out_of_range(std::to_string(v));
        if (v > 0
            && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return out_of_range(std::to_string(v));
        return static_cast<T>(v);
    }
    return Error { ipc::type_mismatch(value, expected) };
}

} // namespace

Result<std::uint32_t> read_u32(Json const& value) { return read_integer<std::uint32_t>(value, "u32"); }
Result<std::uint64_t> read_u64(Json const& value) { return read_integer<std::uint64_t>(value, "u64"); }
Result<std::int64_t> read_i64(Json const& value) { return read_integer<std::int64_t>(value, "i64"); }

Result<std::uint64_t> value_to_index(Json const& value)
{
    if (value.is_null())
        return std::uint64_t { 0 };
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer())
        return std::uint64_t { 0 };
    if (value.is_number_float()) {
        double d = std::trunc(value.get<double>());
        if (!(d > 0))
            return std::uint64_t { 0 };
        if (d >= 18446744073709551616.0)
            return std::numeric_limits<std::uint64_t>::max();
        return static_cast<std::uint64_t>(d);
    }
    return Error { ipc::type_mismatch(value, "a non-negative OpenState index") };
}

} // namespace qf::work_groups

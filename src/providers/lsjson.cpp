#include "providers/lsjson.h"

#include "common/json_full.h"
#include "providers/rclone.h"

#include <cstdint>
#include <string>
#include <utility>

namespace qf::providers {

namespace {

// Collects rows from the reader's events. Depth 0 is the document, 1 the top-level array, 2 the members
// of one element; anything deeper is only counted.
class LsjsonRows {
public:
    LsjsonRows(ProviderUri const& parent, std::size_t expected_rows)
    {
        m_rows.reserve(expected_rows);
        // A child's location is the parent's child location with the name at its very end.
        auto probe = format_provider_uri(rclone_child_uri(parent, "x"));
        m_uri_prefix = probe.substr(0, probe.size() - 1);
        m_extra = Json::object();
        m_extra["virtual"] = true;
    }

    bool null() { return other_value(); }
    bool boolean(bool value)
    {
        if (at_member() && m_field == Field::IsDir) {
            m_is_dir = value;
            return true;
        }
        return other_value();
    }
    bool number_integer(Json::number_integer_t) { return other_value(); }
    bool number_unsigned(Json::number_unsigned_t value)
    {
        if (at_member() && m_field == Field::Size) {
            m_size = value;
            return true;
        }
        return other_value();
    }
    bool number_float(Json::number_float_t, Json::string_t const&) { return other_value(); }
    bool string(Json::string_t& value)
    {
        if (at_member() && m_field == Field::Name) {
            m_name = std::move(value);
            m_has_name = true;
            return true;
        }
        return other_value();
    }
    bool binary(Json::binary_t&) { return other_value(); }
    bool start_object(std::size_t)
    {
        if (m_depth == 1) {
            m_in_element = true;
            m_has_name = false;
            m_name.clear();
            m_is_dir = false;
            m_size = 0;
            m_field = Field::Other;
        } else {
            other_value();
        }
        ++m_depth;
        return true;
    }
    bool key(Json::string_t& name)
    {
        if (at_member())
            m_field = name == "Name" ? Field::Name
                : name == "IsDir"    ? Field::IsDir
                : name == "Size"     ? Field::Size
                                     : Field::Other;
        return true;
    }
    bool end_object()
    {
        if (--m_depth == 1 && m_in_element && m_has_name && !m_name.empty())
            add_row();
        return true;
    }
    bool start_array(std::size_t)
    {
        if (m_depth == 0)
            m_is_array = true;
        else if (m_depth == 1)
            m_in_element = false; // an element that is not an object gives no row
        else
            other_value();
        ++m_depth;
        return true;
    }
    bool end_array()
    {
        --m_depth;
        return true;
    }
    bool parse_error(std::size_t, std::string const&, Json::exception const& fault)
    {
        m_fault = fault.what();
        return false;
    }

    bool is_array() const { return m_is_array; }
    std::string const& fault() const { return m_fault; }
    std::vector<ProviderEntry>& rows() { return m_rows; }

private:
    enum class Field { Name, IsDir, Size, Other };

    // A value that is not what its key asks for resets that field, as a later key of the same name
    // replaces an earlier one.
    bool at_member() const { return m_depth == 2 && m_in_element; }

    bool other_value()
    {
        if (at_member()) {
            switch (m_field) {
            case Field::Name:
                m_has_name = false;
                m_name.clear();
                break;
            case Field::IsDir:
                m_is_dir = false;
                break;
            case Field::Size:
                m_size = 0;
                break;
            case Field::Other:
                break;
            }
        }
        return true;
    }

    void add_row()
    {
        std::string uri;
        uri.reserve(m_uri_prefix.size() + m_name.size());
        uri += m_uri_prefix;
        // Almost every name stands in its location as it is; only the few that need escapes are copied.
        auto last = m_name.empty() ? 'x' : static_cast<unsigned char>(m_name.back());
        if (m_name.find_first_of("%?") != std::string::npos || last <= ' ' || last >= 0x80)
            uri += rclone_uri_name(m_name);
        else
            uri += m_name;
        // Built in place: the extra copied straight from the one made up front.
        m_rows.push_back(ProviderEntry { std::move(m_name), std::move(uri), m_is_dir, !m_is_dir,
            m_is_dir ? 0 : m_size, 0, std::nullopt, m_extra, std::nullopt });
        m_name.clear();
    }

    std::string m_uri_prefix;
    Json m_extra;
    std::vector<ProviderEntry> m_rows;
    std::size_t m_depth { 0 };
    bool m_is_array { false };
    std::string m_fault;
    // The element being read.
    bool m_in_element { false };
    Field m_field { Field::Other };
    bool m_has_name { false };
    std::string m_name;
    bool m_is_dir { false };
    std::uint64_t m_size { 0 };
};

} // namespace

Result<std::vector<ProviderEntry>> read_lsjson_entries(std::string_view output, ProviderUri const& parent)
{
    // rclone writes 100 bytes and more per row: room for that many rows is reserved, so the rows are not
    // moved while the array grows.
    LsjsonRows rows(parent, output.size() / 100 + 1);
    bool read = Json::sax_parse(output.data(), output.data() + output.size(), &rows);
    if (!read)
        return Error { "Invalid rclone lsjson: " + rows.fault() };
    if (!rows.is_array())
        return Error { "rclone lsjson did not return an array" };
    return std::move(rows.rows());
}

} // namespace qf::providers

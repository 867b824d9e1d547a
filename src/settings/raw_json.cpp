#include "settings/raw_json.h"

#include "common/json_full.h"

#include <map>

namespace qf::settings {

namespace {

// Deeper documents are refused before their tree is built, so no recursion below can exhaust the stack.
constexpr size_t MAX_DEPTH = 2048;

std::string strip_tag(std::string message)
{
    if (auto close = message.find("] ");
        message.starts_with("[json.exception.") && close != std::string::npos)
        message.erase(0, close + 2);
    return message;
}

class Builder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return scalar(Json(nullptr)); }
    bool boolean(bool value) { return scalar(Json(value)); }
    bool number_integer(number_integer_t value) { return scalar(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return scalar(Json(value)); }
    bool number_float(number_float_t value, string_t const&) { return scalar(Json(value)); }
    bool string(string_t& value) { return scalar(Json(std::move(value))); }
    bool binary(binary_t&) { return scalar(Json(nullptr)); }
    bool start_object(size_t) { return open(RawNode::Kind::Object); }
    bool key(string_t& name)
    {
        m_keys.push_back(std::move(name));
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(size_t) { return open(RawNode::Kind::Array); }
    bool end_array() { return close(); }
    bool parse_error(size_t, std::string const&, nlohmann::detail::exception const& error)
    {
        m_error = strip_tag(error.what());
        return false;
    }

    std::string m_error;
    RawNode m_root;

private:
    bool scalar(Json value)
    {
        RawNode node;
        node.scalar = std::move(value);
        attach(std::move(node));
        return true;
    }
    bool open(RawNode::Kind kind)
    {
        if (m_stack.size() >= MAX_DEPTH) {
            m_error = "recursion limit exceeded: more than " + std::to_string(MAX_DEPTH) + " nested levels";
            return false;
        }
        RawNode node;
        node.kind = kind;
        m_stack.push_back(std::move(node));
        return true;
    }
    bool close()
    {
        RawNode node = std::move(m_stack.back());
        m_stack.pop_back();
        attach(std::move(node));
        return true;
    }
    void attach(RawNode node)
    {
        if (m_stack.empty()) {
            m_root = std::move(node);
            return;
        }
        auto& parent = m_stack.back();
        if (parent.kind == RawNode::Kind::Array) {
            parent.items.push_back(std::move(node));
        } else {
            parent.members.emplace_back(std::move(m_keys.back()), std::move(node));
            m_keys.pop_back();
        }
    }

    std::vector<RawNode> m_stack;
    std::vector<std::string> m_keys;
};

} // namespace

Result<RawNode> parse_raw_json(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        return Error {
            "syntax error while parsing value at line 1, column 1: a byte-order mark is not JSON"
        };
    Builder builder;
    bool ok
        = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
    if (!ok)
        return Error { builder.m_error.empty() ? "invalid JSON" : builder.m_error };
    return std::move(builder.m_root);
}

static Result<RawNode> raw_from_json(Json const& value, size_t depth)
{
    RawNode node;
    if (value.is_object() || value.is_array()) {
        if (depth >= MAX_DEPTH)
            return Error { "recursion limit exceeded: more than " + std::to_string(MAX_DEPTH)
                + " nested levels" };
    }
    if (value.is_object()) {
        node.kind = RawNode::Kind::Object;
        for (auto const& [key, member] : value.items())
            node.members.emplace_back(key, QF_TRY(raw_from_json(member, depth + 1)));
    } else if (value.is_array()) {
        node.kind = RawNode::Kind::Array;
        for (auto const& item : value)
            node.items.push_back(QF_TRY(raw_from_json(item, depth + 1)));
    } else {
        node.scalar = value;
    }
    return node;
}

Result<RawNode> raw_from_json(Json const& value) { return raw_from_json(value, 0); }

Json raw_to_json(RawNode const& node, bool sorted_objects)
{
    switch (node.kind) {
    case RawNode::Kind::Scalar:
        return node.scalar;
    case RawNode::Kind::Array: {
        Json out = Json::array();
        for (auto const& item : node.items)
            out.push_back(raw_to_json(item, sorted_objects));
        return out;
    }
    case RawNode::Kind::Object: {
        Json out = Json::object();
        if (sorted_objects) {
            std::map<std::string, RawNode const*> sorted;
            for (auto const& [key, member] : node.members)
                sorted[key] = &member;
            for (auto const& [key, member] : sorted)
                out[key] = raw_to_json(*member, true);
        } else {
            for (auto const& [key, member] : node.members)
                out[key] = raw_to_json(member, false);
        }
        return out;
    }
    }
    return Json(nullptr);
}

size_t raw_depth(RawNode const& node)
{
    size_t deepest = 0;
    for (auto const& item : node.items)
        deepest = std::max(deepest, raw_depth(item));
    for (auto const& [key, member] : node.members)
        deepest = std::max(deepest, raw_depth(member));
    return node.kind == RawNode::Kind::Scalar ? 0 : deepest + 1;
}

std::string raw_kind_text(RawNode const& node)
{
    switch (node.kind) {
    case RawNode::Kind::Array:
        return "an array";
    case RawNode::Kind::Object:
        return "an object";
    case RawNode::Kind::Scalar:
        break;
    }
    auto const& value = node.scalar;
    if (value.is_null())
        return "null";
    if (value.is_boolean())
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    if (value.is_number_float())
        return "floating point `" + value.dump() + "`";
    if (value.is_number())
        return "integer `" + value.dump() + "`";
    return "string " + value.dump();
}

} // namespace qf::settings

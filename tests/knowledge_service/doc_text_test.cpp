#include "common/json_full.h"
#include "ipc/answer_text.h"
#include "knowledge_service/doc_text.h"
#include "knowledge_service/records.h"

#include <gtest/gtest.h>

namespace qf::knowledge_service {

namespace {

// What the reader of the value tree answers for the text: the answer's text, or "ERR: " and the refusal,
// or "DECODE: " and the parser's text.
std::string through_tree(std::string const& text)
{
    Json value;
    try {
        value = Json::parse(text);
    } catch (Json::exception const& e) {
        return std::string("DECODE: ") + e.what();
    }
    auto record = read_doc(value);
    return record ? ipc::answer_text(*record) : "ERR: " + record.error().message;
}

std::vector<std::uint8_t> bytes(std::string const& text) { return { text.begin(), text.end() }; }

std::string in_one_pass(std::string const& text)
{
    auto read = read_doc_text(bytes(text));
    if (read.decode_error)
        return "DECODE: " + *read.decode_error;
    return read.record ? ipc::answer_text(*read.record) : "ERR: " + read.record.error().message;
}

TEST(DocumentText, TheOnePassAnswersWhatTheTreeReaderAnswers)
{
    std::string const replies[] = {
        R"({"ok":true,"path":"notes/a.md","root":"/kb","content":"# A\nplain"})",
        R"({"path":"p","content":""})",
        R"(  {"content":"c","path":"p","ok":false,"root":null}  )"
        "\n",
        R"({"ok":true,"path":"p","content":"esc \" \\ \/ \b \f \n \r \t \u0000 \u001f \u0041 \u00e9 \u20ac \ud83d\ude00 \u007f \u005c \u0022"})",
        "{\"path\":\"p\",\"content\":\"raw utf-8 \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \x7f\"}",
        // The last member of a name counts; other members of any kind are passed over.
        R"({"path":"first","content":"a","path":"second","extra":{"a":[1,-2.5e3,{"b":[[]]}],"c":null},"n":-0.5})",
        R"({"path":"p","content":"c","big":1e999})",
        R"({"path":"p","content":"c","long":1234567890123456789012345678901234567890})",
        R"({"path":"p","content":"c","ok":"yes"})",
        R"({"path":"p","content":"c","ok":null})",
        R"({"path":"p","content":"c","root":5})",
        R"({"path":"p","content":null})",
        R"({"content":"c"})",
        R"({"path":3,"content":"c"})",
        R"({"path":"p","content":"c","path":{"x":1}})",
        R"({"p\u0061th":"escaped name","content":"c"})",
        R"(["not","an","object"])",
        R"("text")",
        "",
        "   ",
        R"({"path":"p","content":"c"} trailing)",
        R"({"path":"p","content":"c",})",
        R"({"path":"p" "content":"c"})",
        R"({"path":"p","content":"unterminated)",
        R"({"path":"p","content":"bad escape \x"})",
        R"({"path":"p","content":"lone \ud800 surrogate"})",
        R"({"path":"p","content":"lone low \udc00"})",
        R"({"path":"p","content":"short \u12"})",
        "{\"path\":\"p\",\"content\":\"raw control \x01\"}",
        "{\"path\":\"p\",\"content\":\"invalid utf-8 \xff\"}",
        "{\"path\":\"p\",\"content\":\"encoded surrogate \xed\xa0\x80\"}",
        "{\"path\":\"p\",\"content\":\"overlong \xc0\xaf\"}",
        "\xef\xbb\xbf{\"path\":\"p\",\"content\":\"after a byte order mark\"}",
        R"({"path":"p","content":"c","n":01})",
        R"({"path":"p","content":"c","n":1.})",
        R"({"path":"p","content":"c","n":-})",
        R"({"path":"p","content":"c","t":tru})",
        R"({"path":"p","content":"c","deep":[[[[[[[[[[{"a":[]}]]]]]]]]]]})",
        R"({"path":"p","content":"c","deep":[[[[}]]]})",
        R"({})",
        // Quotes, escapes, control bytes and UTF-8 inside and across eight-byte words.
        R"({"path":"01234567\"9abcdef","content":"0123456789abcde\\"})",
        "{\"path\":\"0123456\x1f"
        "89abcdef\",\"content\":\"c\"}",
        "{\"path\":\"p\",\"content\":\"0123456789a\x7f\xc3\xa9 \x20\x21\xe2\x82\xac"
        "012345\"}",
        R"({"path":"0123456789abcdef0123","content":"0123456789abcdef0123"})",
        R"({"path":"p","content":"c"}{})",
        // Across sixteen-byte blocks: escapes, a surrogate pair and UTF-8 at and over their edges.
        R"({"path":"p","content":"0123456789abcd\u00e9\/0123456789abc\ud83d\ude00456789abcdef\"\/\n"})",
        "{\"path\":\"p\",\"content\":\"0123456789abcde\xe2\x82\xac"
        "0123456789abcdef\\u0001\\u001F\\u0022x\"}",
        // The content first, longer members after it: the answer's head outgrows what came before it.
        R"({"content":"\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\u0041","path":"a path longer than the content's escapes gave back","root":"a root as long as that and then some more"})",
        // Two contents: the second, shorter one counts; a content that is no string after a string one.
        R"({"path":"p","content":"a first content with \u00e9 and \/ in it","content":"\u0062"})",
        R"({"path":"p","content":"a string first","content":7})",
        R"({"path":"p","content":"0123456789abcdef0123456789abcdef \ud800 late lone surrogate"})",
        // The answer is written over the reply only once all of it is checked: a fault after a content
        // with escapes leaves the reply as it came for the tree reader.
        R"({"path":"p","content":"\u00e9\/\n\"escaped\" then a fault after the content","n":01})",
        R"({"ok":true,"path":"p","content":"\ud83d\ude00 \u0041\/","root":"r","content":"second"} x)",
        // A reply shorter than its answer (the members it leaves out are written), and a content with
        // wide space before it that is moved down over it.
        // Escapes to decode in the members before and after the content, and in a nested value.
        R"({"path":"\u0070\/p","root":"\u00e9\/","extra":["\/\u0043"],"content":"x\u0041\/y\ud83d\ude00","n":{"k":"\u0042\/"}})",
        R"({"path":"","content":"\/"})",
        "{\"path\":\"p\",\"root\":\"r\",   \"content\"   :    \"\\u00e9\\/ moved down\"}",
    };
    for (auto const& reply : replies)
        EXPECT_EQ(in_one_pass(reply), through_tree(reply)) << reply;
}

TEST(DocumentText, StopsAtAndAcrossTheEdgesOfLongBlocksAnswerAsTheTreeReader)
{
    // Each piece put at every place around the 64- and 128-byte edges of the content, twice over.
    std::string const pieces[]
        = { "\\u00e9", "\\ud83d\\ude00", "\\/", "\\\"", "\\\\", "\xc3\xa9", "\xf0\x9f\x98\x80", "\\ud800x",
              "\\udc00", "\\u12x4", "\\\\u0041", "\\\\/", "\\q", "\x01", "\xe2\x82", "\\" };
    for (auto const& piece : pieces) {
        for (std::size_t pad = 40; pad < 140; ++pad) {
            auto twice = std::string(pad, 'a') + piece + std::string(pad % 7, 'b') + piece + "tail";
            auto reply = R"({"path":"p","content":")" + twice + "\"}";
            EXPECT_EQ(in_one_pass(reply), through_tree(reply)) << reply;
        }
    }
}

TEST(DocumentText, ALargeDocumentIsAnsweredAsText)
{
    std::string content(1 << 20, 'x');
    content += "\\n\\u00e9";
    auto read = read_doc_text(bytes(R"({"ok":true,"path":"big.md","content":")" + content + "\"}"));
    ASSERT_TRUE(read.record.has_value());
    auto text = ipc::serialized_text(*read.record);
    ASSERT_TRUE(text.has_value()); // no value tree of the document
    EXPECT_EQ(text->size(), (1u << 20) + 56u);
    EXPECT_TRUE(text->ends_with("xx\\n\xc3\xa9\"}"));
}

} // namespace

} // namespace qf::knowledge_service

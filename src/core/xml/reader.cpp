#include <utility>

#include <corvalux/core/file/file.h>
#include <corvalux/core/xml/binary.h>
#include <corvalux/core/xml/reader.h>
#include <corvalux/core/xml/tag.h>

#include "base/scope_exit.h"
#include "core/xml/binary_reader.h"
#include "core/xml/lexer.h"
#include "core/xml/syntax.h"
#include "core/xml/tree_builder.h"

namespace {

using Token = xml_lexer::Token;
using Xml::TreeBuilder;

constexpr std::string_view kSpaceAttribute = "xml:space";
constexpr std::u16string_view kPreserve = u"preserve";

/// Returns the token that follows the attributes. `preserve` becomes true where the element asks for that.
Token ParseAttributes(TreeBuilder& builder, xml_lexer& lexer, bool& preserve) {
    Token token;
    while ((token = lexer.NextInTag()) == Token::AttributeName) {
        xml_name name = builder.Name(lexer.Name());
        if (!builder.IsNewAttribute(name) || lexer.NextInTag() != Token::ValueOpening || !lexer.ReadValue()) {
            return Token::Error;
        }
        preserve = preserve || (name == kSpaceAttribute && lexer.Text() == kPreserve);
        builder.Attribute(std::move(name), lexer.Text());
    }
    return token;
}

/// Parses the rest of an element whose name has just been read.
bool xml_parse_element(TreeBuilder& builder, xml_lexer& lexer, bool preserve) {
    Token token = ParseAttributes(builder, lexer, preserve);
    if (token != Token::TagClose) {
        lexer.SetPreserve(preserve);
        return token == Token::EmptyElementClose;
    }
    for (;;) {
        lexer.SetPreserve(preserve);
        token = lexer.NextInContent(builder.TextToAppendTo());
        builder.TextAppended();
        if (token != Token::StartTag) {
            return token == Token::EndTag && builder.IsInnermost(lexer.Name()) && lexer.NextInTag() == Token::TagClose;
        }
        if (builder.Depth() == kXmlMaxDepth) {
            return false;
        }
        builder.StartTag(builder.Name(lexer.Name()));
        if (!xml_parse_element(builder, lexer, preserve)) {
            return false;
        }
        builder.EndTag();
    }
}

bool ParseDocument(xml_tag*& root, xml_lexer& lexer) {
    if (lexer.NextOutsideRoot() != Token::StartTag) {
        return false;
    }
    TreeBuilder builder(root);
    builder.StartTag(builder.Name(lexer.Name()));
    if (!xml_parse_element(builder, lexer, false)) {
        return false;
    }
    builder.EndTag();
    return lexer.NextOutsideRoot() == Token::EndOfInput;
}

/// Reads no more than the magic's length, so that a binary document can go on from the next byte.
std::string ReadFirstBytes(i_file& input) {
    std::string bytes(Xml::kBinaryMagic.size(), '\0');
    std::size_t size = 0;
    std::size_t done = 0;
    do {
        input.Read(bytes.data() + size, bytes.size() - size, &done);
        size += done;
    } while (size < bytes.size() && done != 0 && !input.HasError());
    bytes.resize(size);
    return bytes;
}

}  // namespace

bool xml_load_document(xml_tag*& root, i_file* input, std::uint32_t& line, std::uint32_t& column) {
    delete std::exchange(root, nullptr);
    line = 1;
    column = 1;
    const std::string firstBytes = ReadFirstBytes(*input);
    if (firstBytes == Xml::kBinaryMagic) {
        binary_reader builder(root);
        return xml_load_binary(&builder, input);
    }
    xml_lexer lexer(*input, firstBytes);
    const bool parsed = ParseDocument(root, lexer);
    const Xml::Position stop = lexer.StopPosition();
    line = stop.line;
    column = stop.column + 1;
    return parsed && !input->HasError();
}

std::unique_ptr<xml_tag> xml_load_document(i_file* input) {
    xml_tag* root = nullptr;
    const Common::ScopeExit freeFailedTree([&root] { delete root; });
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    if (!xml_load_document(root, input, line, column)) {
        return nullptr;
    }
    return std::unique_ptr<xml_tag>(std::exchange(root, nullptr));
}

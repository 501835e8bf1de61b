#include <utility>

#include <corvalux/core/file/file.h>
#include <corvalux/core/xml/binary.h>
#include <corvalux/core/xml/reader.h>
#include <corvalux/core/xml/tag.h>

#include "base/scope_exit.h"
#include "core/xml/binary_reader.h"
#include "core/xml/lexer.h"
#include "core/xml/syntax.h"

namespace {

using Token = xml_lexer::Token;

bool PreservesSpace(const xml_tag& tag) {
    const auto found = tag.Attributes.find("xml:space");
    return found != tag.Attributes.end() && found->second == u"preserve";
}

/// Returns the token that follows the attributes.
Token ParseAttributes(xml_tag& tag, xml_lexer& lexer) {
    Token token;
    while ((token = lexer.NextInTag()) == Token::AttributeName) {
        const auto [attribute, isNew] = tag.Attributes.try_emplace(std::string(lexer.Name()));
        if (!isNew || lexer.NextInTag() != Token::ValueOpening || !lexer.ReadValue()) {
            return Token::Error;
        }
        attribute->second = std::u16string(lexer.Text());
    }
    return token;
}

/// Parses the rest of an element whose name has just been read.
bool xml_parse_element(xml_tag& tag, xml_lexer& lexer, bool preserve, std::size_t depth) {
    Token token = ParseAttributes(tag, lexer);
    preserve = preserve || (!tag.Attributes.empty() && PreservesSpace(tag));
    if (token != Token::TagClose) {
        lexer.SetPreserve(preserve);
        return token == Token::EmptyElementClose;
    }
    for (;;) {
        lexer.SetPreserve(preserve);
        token = lexer.NextInContent();
        if (!lexer.Text().empty()) {
            tag.Text.back() = std::u16string(lexer.Text());
        }
        if (token != Token::StartTag) {
            return token == Token::EndTag && lexer.Name() == tag.Name && lexer.NextInTag() == Token::TagClose;
        }
        if (depth == kXmlMaxDepth ||
            !xml_parse_element(tag.AppendChild(std::string(lexer.Name())), lexer, preserve, depth + 1)) {
            return false;
        }
    }
}

bool ParseDocument(xml_tag*& root, xml_lexer& lexer) {
    if (lexer.NextOutsideRoot() != Token::StartTag) {
        return false;
    }
    root = new xml_tag(std::string(lexer.Name()));
    return xml_parse_element(*root, lexer, false, 1) && lexer.NextOutsideRoot() == Token::EndOfInput;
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

/*
 * Writes texts so that the lexer reads back the same characters. xml_escape_text first tries
 * CopyIfPlain, which copies and checks in one pass; only when that finds a flaw does it drop the
 * copy and choose between a CDATA section and character references. Comments go a separate way, as
 * neither is possible inside them.
 */
#include "core/xml/escape.h"

#include <cstdint>

#include "base/code_point.h"
#include "core/xml/characters.h"
#include "core/xml/syntax.h"

namespace Xml {
namespace {

using Common::AppendUtf8;
using Common::TakeCodePoint;

constexpr char32_t kZeroWidthSpace = 0x200B;

/// Whether the unit takes more than its own low byte to write.
char16_t IsFlawed(char16_t previous, char16_t unit) {
    // Joined with | and & rather than || and &&, to keep the test free of branches. A space is a
    // flaw only after another one, since the reader merges runs.
    return (unit < u' ') | (unit > u'\x7F') | (unit == u'<') | (unit == u'&') | (unit == u'"') |
           ((unit == u' ') & (previous == u' '));
}

void AppendReference(std::string& output, char32_t character) {
    output += "&#";
    output += std::to_string(static_cast<std::uint32_t>(character));
    output += ';';
}

void AppendVerbatim(std::string& output, char32_t character) {
    if (character == '\n') {
        output += kLineBreak;
    } else {
        AppendUtf8(output, character);
    }
}

// A section pays off for line breaks, which would otherwise each become a reference. It has no
// escapes, so a text with "]]>" or an illegal character must take the other way.
bool SuitsCdata(std::u16string_view text) {
    if (text.find(u'\n') == text.npos || text.find(u"]]>") != text.npos) {
        return false;
    }
    while (!text.empty()) {
        // The reader drops the carriage returns in a section.
        if (const char32_t character = TakeCodePoint(text); character == '\r' || !IsLegal(character)) {
            return false;
        }
    }
    return true;
}

void AppendCdata(std::string& output, std::u16string_view text) {
    output += kCdataOpening;
    while (!text.empty()) {
        AppendVerbatim(output, TakeCodePoint(text));
    }
    output += kCdataClosing;
}

void AppendWithReferences(std::string& output, std::u16string_view text, TextPlace place) {
    bool spaceWouldBeLost = true;
    while (!text.empty()) {
        const char32_t character = TakeCodePoint(text);
        // A space may stand as it is unless it comes first, last or right after another plain one.
        // A reference breaks up the run, so three spaces between a and b become a plain one,
        // "&#32;" and a plain one.
        const bool isPlainSpace = character == ' ' && !spaceWouldBeLost && !text.empty();
        spaceWouldBeLost = isPlainSpace;
        if (isPlainSpace) {
            output += ' ';
        } else if (character == '<') {
            output += "&lt;";
        } else if (character == '&') {
            output += "&amp;";
        } else if (character == '"' && place == TextPlace::Attribute) {
            output += "&quot;";
        } else if (character <= ' ' || !IsLegal(character)) {
            // Takes in the spaces refused above as well as tabs and line breaks, which the reader
            // would merge or drop.
            AppendReference(output, character);
        } else {
            AppendUtf8(output, character);
        }
    }
}

}  // namespace

bool CopyIfPlain(std::u16string_view text, char* bytes) {
    if (text.empty()) {
        return true;
    }
    // No branch and no early exit, so that the compiler can take many units at a step.
    char16_t flaws = IsFlawed(u' ', text.front()) | (text.back() == u' ');
    bytes[0] = static_cast<char>(text.front());
    for (std::size_t i = 1; i < text.size(); ++i) {
        flaws |= IsFlawed(text[i - 1], text[i]);
        bytes[i] = static_cast<char>(text[i]);
    }
    return flaws == 0;
}

void AppendComment(std::string& output, std::u16string_view text) {
    output += "<!-- ";
    while (!text.empty()) {
        const char32_t character = TakeCodePoint(text);
        // Two hyphens in a row may not stand in a comment, so a zero-width space goes between
        // them. The space before the closing mark keeps a final hyphen apart from it.
        if (character == '-' && output.back() == '-') {
            AppendUtf8(output, kZeroWidthSpace);
        }
        AppendVerbatim(output, character < ' ' || IsLegal(character) ? character : Common::kReplacementCharacter);
    }
    output += " -->";
}

}  // namespace Xml

void xml_escape_text(std::string& output, std::u16string_view text, Xml::TextPlace place) {
    const std::size_t start = output.size();
    output.resize(start + text.size());
    if (Xml::CopyIfPlain(text, output.data() + start)) {
        return;
    }
    output.resize(start);
    if (place == Xml::TextPlace::Element && Xml::SuitsCdata(text)) {
        Xml::AppendCdata(output, text);
    } else {
        Xml::AppendWithReferences(output, text, place);
    }
}

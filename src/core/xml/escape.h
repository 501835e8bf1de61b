#pragma once

// Texts as UTF-8 that the reader gives back unchanged, although it normalises white space.

#include <string>
#include <string_view>

namespace Xml {

enum class TextPlace { Element, Attribute };

/// Copies the text to `bytes`, which has room for one byte per unit, and tells whether that was all it needed: it is
/// ASCII, with nothing to escape in either place. Most texts are.
bool CopyIfPlain(std::u16string_view text, char* bytes);

/// Appends a whole comment. Nothing can be escaped there, so what a comment cannot hold is replaced.
void AppendComment(std::string& output, std::u16string_view text);

}  // namespace Xml

/// Appends the text. An element's text of several lines becomes a CDATA section where one can hold it. Otherwise
/// markup, control characters, unpaired surrogates and every space that the reader would drop or merge become
/// references.
void xml_escape_text(std::string& output, std::u16string_view text, Xml::TextPlace place);

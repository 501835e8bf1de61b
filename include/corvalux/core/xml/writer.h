#pragma once

#include <cstdint>

class o_file;
struct xml_tag;

/// Flags of `xml_save_document`.
inline constexpr std::uint32_t kXmlIndent = 1;         ///< One element to a line, one tab for each level.
inline constexpr std::uint32_t kXmlByteOrderMark = 2;  ///< Start with the UTF-8 byte-order mark.
inline constexpr std::uint32_t kXmlNoDeclaration = 4;  ///< Leave out `<?xml ... ?>`.
inline constexpr std::uint32_t kXmlBinary = 8;         ///< Write the binary form; the other flags are then ignored.

/// Writes the tree as a document and flushes the file. A failure is left in the file's last error. A null root does
/// nothing at all.
///
/// Attribute values and the text of an element without children are escaped so that `xml_load_document` returns them
/// unchanged, whatever they hold. Where text and children mix, and in the root of an indented document, a space at the
/// edge of a text may be gained or lost. Names are written as they are.
void xml_save_document(const xml_tag* root, o_file* output, std::uint32_t flags);

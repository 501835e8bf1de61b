#pragma once

#include <cstdint>
#include <memory>

class i_file;
struct xml_tag;

/// Reads one XML document, as UTF-8 text or in the binary form, from the file's position on.
///
/// The text form is a strict subset of XML: names are ASCII, the only entities are the five predefined ones, and a
/// document type has no internal subset. Comments and processing instructions are dropped. White space directly inside
/// an element's tags is dropped too and any other run becomes one space, unless `xml:space="preserve"` is in force.
/// The input need not be trusted: time and memory stay in proportion to its size, and nesting ends at `kXmlMaxDepth`.
///
/// Whatever `root` held is deleted first. Afterwards the caller owns what it holds: on failure the part of the tree
/// that was built, if any. A binary document may be empty, so `root` can be null even on success.
///
/// `line` and `column`, both counted from 1, tell where the reading of a text document stopped. A failure of the file
/// itself stays in the file's last error.
bool xml_load_document(xml_tag*& root, i_file* input, std::uint32_t& line, std::uint32_t& column);

/// The same, for a caller that has no use for the details of a failure: the root, or null.
std::unique_ptr<xml_tag> xml_load_document(i_file* input);

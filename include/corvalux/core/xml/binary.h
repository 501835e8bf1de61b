#pragma once

// The binary form of an XML document ("BXML"). Most callers need only `xml_load_document` and `xml_save_document`.

#include <string>

class i_file;
class o_file;
struct xml_tag;

/// Is told what a binary document holds, in document order. Once the stream turns out to be damaged, only
/// `EndDocument` follows: the elements that are open then are never ended.
class xml_reader_interface {
public:
    virtual ~xml_reader_interface() = default;

    virtual void StartDocument() {}
    virtual void EndDocument() {}
    virtual void StartTag(const std::string& /*name*/) {}
    virtual void EndTag() {}
    virtual void Attribute(const std::string& /*name*/, const std::u16string& /*value*/) {}
    /// Comes once before the first child and once after every child, even when the text is empty.
    virtual void Text(const std::u16string& /*text*/) {}
    /// Comes in place of `Text` where a version 2 document holds raw bytes.
    virtual void Data(const std::string& /*bytes*/) {}
};

/// Reads a document of version 1 or 2 whose four-byte magic has been read already, and not a byte past its end.
///
/// The input need not be trusted. Reading stops at the first fault, and nesting ends at `kXmlMaxDepth`. Each name is
/// read once and handed to the sink from one place, the same for every use, so a name used many times costs its bytes
/// once, and whatever `xml_save_binary` writes reads back.
bool xml_load_binary(xml_reader_interface* sink, i_file* input);

/// Writes the tree as a version 1 document, magic included; a text ends at its first NUL. False when the file holds
/// an error afterwards. The form has room for 255 attributes on an element: a tree with more sets a write error and
/// nothing is written.
bool xml_save_binary(const xml_tag* root, o_file* output);

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include <corvalux/core/xml/attributes.h>
#include <corvalux/core/xml/children.h>
#include <corvalux/core/xml/name.h>
#include <corvalux/core/xml/texts.h>

/// One element of an XML document, and through its children the whole tree below it.
///
/// Texts and children alternate, so there is always one text more than there are children:
///
///     <Name> Text[0] <Children[0]/> Text[1] <Children[1]/> Text[2] </Name>
///
/// Code that changes the fields directly must keep that so. A tree has no lock of its own. An element costs what it
/// holds: its fields are a pointer each, the names are shared, and each of the lists is one block of memory.
struct xml_tag {
    /// Makes an element without attributes, children or parent, and with one empty text.
    explicit xml_tag(xml_name name) noexcept : Name(std::move(name)) {}

    /// Deletes all descendants, however deep the tree is. The element is not taken out of its parent.
    ~xml_tag();

    xml_tag(const xml_tag&) = delete;
    xml_tag& operator=(const xml_tag&) = delete;

    /// The attribute's value, or `defaultValue` when the element has no such attribute.
    std::u16string GetAttribute(std::string_view name, std::u16string_view defaultValue = {}) const;

    /// Adds the attribute or replaces its value.
    void SetAttribute(const xml_name& name, std::u16string_view value);

    /// Takes ownership of `child` and puts it directly after `Text[textPosition - 1]`, followed by a new empty text.
    /// Position `Text.size()`, the largest allowed, appends it; position 0 puts it before everything else.
    void InsertChild(std::size_t textPosition, xml_tag* child);

    /// Appends a new element after the last text and returns it. This element owns it.
    xml_tag& AppendChild(xml_name name);

    /// Takes `child` out and joins the texts around it, without leaving a doubled or dangling space at the seam.
    /// The caller owns the child afterwards; its `Parent` is unchanged. False when it is not a child of this element.
    bool RemoveChild(const xml_tag* child);

    /// UTF-8. An element named `kXmlCommentName` is written as a comment that holds its first text.
    xml_name Name;
    /// The names are UTF-8. The writers keep the order, which is that of the names' bytes.
    xml_attributes Attributes;
    /// Owned, in document order.
    xml_children Children;
    xml_texts Text;
    /// Borrowed; null for a root.
    xml_tag* Parent = nullptr;
};

inline constexpr char kXmlCommentName[] = "!--";

/// The readers refuse a document whose elements nest deeper than this. The root is at depth 1.
inline constexpr std::size_t kXmlMaxDepth = 1024;

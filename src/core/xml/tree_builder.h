#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <corvalux/core/xml/tag.h>

#include "core/xml/text_room.h"

namespace Xml {

/// Builds a tree as a reader finds it, so that each list of an element is made once, at the size it needs, when the
/// element ends. Until then its attributes, children and texts wait on stacks that all open elements share.
///
/// Whatever happens, the tree that `root` ends up with owns every element made: elements still open when the builder
/// goes are ended as they stand.
class TreeBuilder {
public:
    /// Whatever `root` held is deleted at the first element.
    explicit TreeBuilder(xml_tag*& root) : root_(root) {}
    ~TreeBuilder();
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    /// The same name each time for the same bytes.
    xml_name Name(std::string_view bytes);

    /// Opens an element as the last child of the innermost one, or as the root.
    void StartTag(xml_name name);
    /// Adds an attribute to the innermost element, which `IsNewAttribute` has shown to be new.
    void Attribute(xml_name name, std::u16string_view value);
    /// Whatever is put into this room until `TextAppended` adds to the last text of the innermost element.
    TextRoom TextToAppendTo();
    void TextAppended() { EndText(); }
    /// Takes the place of the last text of the innermost element.
    void ReplaceText(std::u16string_view text);
    void EndTag();

    std::size_t Depth() const { return open_.size(); }
    bool IsInnermost(std::string_view name) const { return open_.back().tag->Name == name; }
    /// True when the innermost element has no attribute of that name yet. It then counts as having one.
    bool IsNewAttribute(std::string_view name);

private:
    struct Open {
        xml_tag* tag;
        std::size_t firstChild;
        std::size_t firstEnd;
        std::size_t firstCharacter;
        bool attributesEnded;
    };

    /// The ends of texts are counted from the start of `characters_`.
    void EndText() { ends_.back() = static_cast<std::uint32_t>(charactersEnd_); }
    void EndAttributes(Open& element);
    void Close(Open& element);

    xml_tag*& root_;
    std::vector<Open> open_;
    std::vector<xml_tag*> children_;
    std::vector<std::uint32_t> ends_;
    /// Room that only grows, so that it is filled without being cleared first; what counts ends at `charactersEnd_`.
    std::u16string characters_;
    std::size_t charactersEnd_ = 0;
    std::vector<xml_attributes::Entry> attributes_;
    std::u16string attributeCharacters_;
    /// Only for an element with many attributes, so that each costs the same to check.
    std::unordered_set<std::string_view> attributeNames_;
    std::unordered_map<std::string_view, xml_name> names_;
};

}  // namespace Xml

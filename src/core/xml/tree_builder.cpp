#include "core/xml/tree_builder.h"

#include <algorithm>
#include <utility>

namespace Xml {

TreeBuilder::~TreeBuilder() {
    while (!open_.empty()) {
        try {
            EndTag();
        } catch (...) {
            // The element has given up what it could not take, and the rest of the tree is whole.
        }
    }
}

xml_name TreeBuilder::Name(std::string_view bytes) {
    const auto found = names_.find(bytes);
    if (found != names_.end()) {
        return found->second;
    }
    xml_name name(bytes);
    // The key views the name's own bytes, which never move.
    names_.emplace(name.view(), name);
    return name;
}

void TreeBuilder::StartTag(xml_name name) {
    auto* const tag = new xml_tag(std::move(name));
    if (open_.empty()) {
        delete std::exchange(root_, tag);
    } else {
        EndAttributes(open_.back());
        tag->Parent = open_.back().tag;
        children_.push_back(tag);
    }
    open_.push_back({tag, children_.size(), ends_.size(), charactersEnd_, false});
    ends_.push_back(static_cast<std::uint32_t>(charactersEnd_));
}

void TreeBuilder::Attribute(xml_name name, std::u16string_view value) {
    attributes_.push_back({std::move(name), static_cast<std::uint32_t>(attributeCharacters_.size()),
                           static_cast<std::uint32_t>(value.size())});
    attributeCharacters_.append(value);
}

bool TreeBuilder::IsNewAttribute(std::string_view name) {
    constexpr std::size_t kSearched = 16;
    if (attributes_.size() < kSearched) {
        return std::none_of(attributes_.begin(), attributes_.end(),
                            [name](const xml_attributes::Entry& attribute) { return attribute.name == name; });
    }
    if (attributeNames_.empty()) {
        for (const xml_attributes::Entry& attribute : attributes_) {
            attributeNames_.insert(attribute.name.view());
        }
    }
    return attributeNames_.insert(name).second;
}

void TreeBuilder::EndAttributes(Open& element) {
    if (std::exchange(element.attributesEnded, true)) {
        return;
    }
    std::sort(
        attributes_.begin(), attributes_.end(),
        [](const xml_attributes::Entry& a, const xml_attributes::Entry& b) { return a.name.view() < b.name.view(); });
    element.tag->Attributes.Assign(attributes_.data(), attributes_.size(), attributeCharacters_);
    attributes_.clear();
    attributeCharacters_.clear();
    if (!attributeNames_.empty()) {
        attributeNames_ = {};
    }
}

TextRoom TreeBuilder::TextToAppendTo() {
    EndAttributes(open_.back());
    return {characters_, charactersEnd_};
}

void TreeBuilder::ReplaceText(std::u16string_view text) {
    EndAttributes(open_.back());
    const std::size_t start = ends_.size() - 1 == open_.back().firstEnd ? open_.back().firstCharacter : ends_.end()[-2];
    charactersEnd_ = start;
    if (characters_.size() - charactersEnd_ < text.size()) {
        characters_.resize(charactersEnd_ + text.size());
    }
    text.copy(characters_.data() + charactersEnd_, text.size());
    charactersEnd_ += text.size();
    EndText();
}

void TreeBuilder::EndTag() {
    Open element = open_.back();
    open_.pop_back();
    Close(element);
    if (!open_.empty()) {
        ends_.push_back(static_cast<std::uint32_t>(charactersEnd_));
    }
}

void TreeBuilder::Close(Open& element) {
    xml_tag& tag = *element.tag;
    const std::size_t childCount = children_.size() - element.firstChild;
    const auto forget = [&] {
        children_.resize(element.firstChild);
        ends_.resize(element.firstEnd);
        charactersEnd_ = element.firstCharacter;
    };
    const auto abandonChildren = [&] {
        // The element cannot take its children, so nothing else will.
        for (std::size_t i = element.firstChild; i < children_.size(); ++i) {
            delete children_[i];
        }
        forget();
    };
    try {
        EndAttributes(element);
        for (std::size_t i = element.firstEnd; i < ends_.size(); ++i) {
            ends_[i] -= static_cast<std::uint32_t>(element.firstCharacter);
        }
        tag.Text.Assign(
            std::u16string_view(characters_).substr(element.firstCharacter, charactersEnd_ - element.firstCharacter),
            ends_.data() + element.firstEnd, ends_.size() - element.firstEnd);
    } catch (...) {
        abandonChildren();
        throw;
    }
    try {
        tag.Children.Assign(children_.data() + element.firstChild, childCount);
    } catch (...) {
        tag.Text.Clear();
        abandonChildren();
        throw;
    }
    forget();
}

}  // namespace Xml

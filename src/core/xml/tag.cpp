#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include <corvalux/core/xml/tag.h>

xml_tag::~xml_tag() {
    // Recursion would need a stack as deep as the tree. Each element is deleted only once it has no children left,
    // and its Parent, set afresh on the way down, leads back up.
    xml_tag* current = this;
    while (current != this || !Children.empty()) {
        if (current->Children.empty()) {
            delete std::exchange(current, current->Parent);
        } else {
            xml_tag* const child = current->Children.back();
            current->Children.pop_back();
            child->Parent = std::exchange(current, child);
        }
    }
}

std::u16string xml_tag::GetAttribute(std::string_view name, std::u16string_view defaultValue) const {
    const auto found = Attributes.find(name);
    return std::u16string(found == Attributes.end() ? defaultValue : found->second);
}

void xml_tag::SetAttribute(const xml_name& name, std::u16string_view value) {
    Attributes.Set(name, value);
}

void xml_tag::InsertChild(std::size_t textPosition, xml_tag* child) {
    std::unique_ptr<xml_tag> owned(child);
    Text.insert(textPosition);
    try {
        Children.insert(textPosition == 0 ? 0 : textPosition - 1, child);
    } catch (...) {
        Text.erase(textPosition);
        throw;
    }
    owned.release()->Parent = this;
}

xml_tag& xml_tag::AppendChild(xml_name name) {
    InsertChild(Text.size(), new xml_tag(std::move(name)));
    return *Children.back();
}

bool xml_tag::RemoveChild(const xml_tag* child) {
    const auto found = std::find(Children.begin(), Children.end(), child);
    if (found == Children.end()) {
        return false;
    }
    const auto index = static_cast<std::size_t>(found - Children.begin());
    std::u16string_view before = std::as_const(Text)[index];
    std::u16string_view after = std::as_const(Text)[index + 1];
    const bool wasLast = index + 2 == Text.size();
    if (before.ends_with(u' ') && (after.starts_with(u' ') || (after.empty() && wasLast))) {
        before.remove_suffix(1);
    } else if (before.empty() && index == 0 && after.starts_with(u' ')) {
        after.remove_prefix(1);
    }
    Text.set(index, std::u16string(before) + std::u16string(after));
    Text.erase(index + 1);
    Children.erase(index);
    return true;
}

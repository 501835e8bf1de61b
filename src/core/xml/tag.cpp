#include <algorithm>
#include <memory>
#include <utility>

#include <corvalux/core/xml/tag.h>

xml_tag::xml_tag(std::string name) : Name(std::move(name)), Text(1) {}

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

std::u16string xml_tag::GetAttribute(const std::string& name, const std::u16string& defaultValue) const {
    const auto found = Attributes.find(name);
    return found == Attributes.end() ? defaultValue : found->second;
}

void xml_tag::SetAttribute(const std::string& name, std::u16string value) {
    Attributes.insert_or_assign(name, std::move(value));
}

void xml_tag::InsertChild(std::size_t textPosition, xml_tag* child) {
    std::unique_ptr<xml_tag> owned(child);
    const auto index = static_cast<std::ptrdiff_t>(textPosition);
    const auto text = Text.emplace(Text.begin() + index);
    try {
        Children.insert(Children.begin() + std::max<std::ptrdiff_t>(index - 1, 0), child);
    } catch (...) {
        Text.erase(text);
        throw;
    }
    owned.release()->Parent = this;
}

xml_tag& xml_tag::AppendChild(std::string name) {
    InsertChild(Text.size(), new xml_tag(std::move(name)));
    return *Children.back();
}

bool xml_tag::RemoveChild(const xml_tag* child) {
    const auto found = std::find(Children.begin(), Children.end(), child);
    if (found == Children.end()) {
        return false;
    }
    const auto before = Text.begin() + (found - Children.begin());
    const auto after = before + 1;
    const bool wasLast = after + 1 == Text.end();
    if (before->ends_with(u' ') && (after->starts_with(u' ') || (after->empty() && wasLast))) {
        before->pop_back();
    } else if (before->empty() && before == Text.begin() && after->starts_with(u' ')) {
        after->erase(0, 1);
    }
    *before += *after;
    Text.erase(after);
    Children.erase(found);
    return true;
}

#include "core/registry/tag_item.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include <corvalux/core/catalog/errors.h>

#include "core/registry/document.h"

namespace Common::Registry {

namespace Errors = Corvalux::Errors;

class TagItem::Iterator final : public ItemIterator {
public:
    explicit Iterator(TagItem& owner) : owner_(owner) { MoveToFirstFrom(0); }

    bool IsValid() const override { return serial_ != kEnd; }
    void Next() override { MoveToFirstFrom(serial_ + 1); }

    bool IsEntryDeleted() const override {
        return !std::binary_search(owner_.serials_.begin(), owner_.serials_.end(), serial_);
    }

    std::u16string GetName() const override { return Entry().GetAttribute(kNameAttribute); }
    Sort GetSort() const override { return Entry().Name == ElementName(Sort::Value) ? Sort::Value : Sort::Key; }

    Error OpenItem(std::unique_ptr<Item>& item) override {
        item = std::make_unique<TagItem>(Entry(), owner_.modified_, owner_.depth_ + 1);
        return Success;
    }

    Error Delete() override {
        owner_.modified_ = true;
        xml_tag* const entry = &Entry();
        if (!owner_.element_.RemoveChild(entry)) {
            return Errors::RegistryRemoveTagFailed(Here());
        }
        delete entry;
        owner_.serials_.erase(FirstFrom(serial_));
        return Success;
    }

private:
    static constexpr std::size_t kEnd = std::numeric_limits<std::size_t>::max();

    std::vector<std::size_t>::iterator FirstFrom(std::size_t serial) const {
        return std::lower_bound(owner_.serials_.begin(), owner_.serials_.end(), serial);
    }

    void MoveToFirstFrom(std::size_t serial) {
        const auto found = FirstFrom(serial);
        serial_ = found != owner_.serials_.end() ? *found : kEnd;
    }

    xml_tag& Entry() const {
        return *owner_.element_.Children[static_cast<std::size_t>(FirstFrom(serial_) - owner_.serials_.begin())];
    }

    TagItem& owner_;
    std::size_t serial_ = kEnd;
};

TagItem::TagItem(xml_tag& element, bool& modified, std::size_t depth)
    : element_(element),
      modified_(modified),
      depth_(depth),
      serials_(element.Children.size()),
      nextSerial_(serials_.size()) {
    std::iota(serials_.begin(), serials_.end(), std::size_t{0});
}

std::unique_ptr<ItemIterator> TagItem::CreateIterator() {
    return std::make_unique<Iterator>(*this);
}

Error TagItem::CreateSubitem(Sort sort, const std::u16string& name, std::unique_ptr<Item>& item) {
    // One level more, and the whole file could never be read again.
    if (depth_ >= kXmlMaxDepth) {
        return Errors::RegistryNotSupported(Here());
    }
    xml_tag& entry = AppendEntry(element_, sort, name);
    serials_.push_back(nextSerial_++);
    modified_ = true;
    item = std::make_unique<TagItem>(entry, modified_, depth_ + 1);
    return Success;
}

StoredValue TagItem::Get() const {
    return GetStoredValue(element_);
}

void TagItem::Set(StoredValue value) {
    SetStoredValue(element_, std::move(value));
    modified_ = true;
}

}  // namespace Common::Registry

#pragma once

#include <cstddef>
#include <vector>

#include <corvalux/core/xml/tag.h>

#include "core/registry/item.h"

namespace Common::Registry {

/// A key or a value inside a key file: one element of its document. An element has one item at a time.
class TagItem final : public Item, private ItemProps {
public:
    /// Borrows the element, and the flag that every change to the document sets. The document's root has depth 1.
    TagItem(xml_tag& element, bool& modified, std::size_t depth);

    std::unique_ptr<ItemIterator> CreateIterator() override;
    Error CreateSubitem(Sort sort, const std::u16string& name, std::unique_ptr<Item>& item) override;
    ItemProps* Props() override { return this; }

private:
    class Iterator;

    StoredValue Get() const override;
    void Set(StoredValue value) override;

    xml_tag& element_;
    bool& modified_;
    const std::size_t depth_;
    /// A number for each child, ascending and never used twice. Iterators go by these, which no deletion shifts.
    std::vector<std::size_t> serials_;
    std::size_t nextSerial_;
};

}  // namespace Common::Registry

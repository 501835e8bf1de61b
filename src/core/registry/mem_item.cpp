#include "core/registry/mem_item.h"

#include <corvalux/core/catalog/errors.h>

namespace Common::Registry {

class MemItem::Iterator final : public ItemIterator {
public:
    explicit Iterator(MemItem& owner) : owner_(owner) {}

    bool IsValid() const override { return index_ < owner_.branch_.children.size(); }
    void Next() override { ++index_; }
    bool IsEntryDeleted() const override { return false; }
    std::u16string GetName() const override { return Entry().name; }

    Error OpenItem(std::unique_ptr<Item>& item) override {
        if (Entry().IsLeaf()) {
            return owner_.fab_.Create(*Entry().directory, item);
        }
        item = std::make_unique<MemItem>(Entry(), owner_.fab_);
        return Success;
    }

    Error Delete() override { return Corvalux::Errors::RegistryNotSupported(Here()); }

private:
    const StandardTree& Entry() const { return owner_.branch_.children[index_]; }

    MemItem& owner_;
    std::size_t index_ = 0;
};

std::unique_ptr<ItemIterator> MemItem::CreateIterator() {
    return std::make_unique<Iterator>(*this);
}

Error MemItem::CreateSubitem(Sort /*sort*/, const std::u16string& /*name*/, std::unique_ptr<Item>& /*item*/) {
    return Corvalux::Errors::RegistryNotSupported(Here());
}

}  // namespace Common::Registry

#pragma once

#include <memory>

#include "core/registry/dir_item.h"
#include "core/registry/item.h"
#include "core/registry/standard_tree.h"

namespace Common::Registry {

/// A key that exists only in memory: a branch of the standard tree. Nothing can be created or deleted in it.
class MemItem : public Item {
public:
    /// Borrows both.
    MemItem(const StandardTree& branch, CommonDirItemFab& fab) : branch_(branch), fab_(fab) {}

    std::unique_ptr<ItemIterator> CreateIterator() override;
    Error CreateSubitem(Sort sort, const std::u16string& name, std::unique_ptr<Item>& item) override;

private:
    class Iterator;

    const StandardTree& branch_;
    CommonDirItemFab& fab_;
};

/// The hidden key above the roots. It owns what the other memory items borrow.
class RootItem final : public MemItem {
public:
    RootItem(std::unique_ptr<StandardTree> tree, std::unique_ptr<CommonDirItemFab> fab)
        : MemItem(*tree, *fab), ownedTree_(std::move(tree)), ownedFab_(std::move(fab)) {}

private:
    const std::unique_ptr<StandardTree> ownedTree_;
    const std::unique_ptr<CommonDirItemFab> ownedFab_;
};

}  // namespace Common::Registry

#pragma once

#include <memory>

#include "core/registry/node.h"

namespace Common::Registry {

/// Walks either the subkeys or the values of a node, which may be deleted meanwhile. Each operation takes the lock.
class EntryCursor : NonCopyable {
public:
    /// Takes over a new iterator of the node. The caller holds the lock.
    EntryCursor(NodePtr parent, std::unique_ptr<ItemIterator> entry, Sort sort)
        : parent_(std::move(parent)), entry_(std::move(entry)), sort_(sort) {
        SkipOtherSort();
    }

    bool IsValid() const {
        const MutexLock lock(parent_.TreeMutex());
        return !parent_->IsDeleted() && entry_->IsValid();
    }

    void Next() {
        const MutexLock lock(parent_.TreeMutex());
        if (IsValid()) {
            entry_->Next();
            SkipOtherSort();
        }
    }

    /// A key or value object for the entry, or null.
    template <typename Object>
    std::unique_ptr<Object> Open() {
        const MutexLock lock(parent_.TreeMutex());
        NodePtr child;
        if (!IsValid() || parent_->GetNode(*entry_, child)) {
            return nullptr;
        }
        return std::make_unique<Object>(std::move(child));
    }

private:
    void SkipOtherSort() {
        while (entry_->IsValid() && entry_->GetSort() != sort_) {
            entry_->Next();
        }
    }

    const NodeRef parent_;
    const std::unique_ptr<ItemIterator> entry_;
    const Sort sort_;
};

}  // namespace Common::Registry

#include "core/registry/node.h"

#include <corvalux/core/catalog/errors.h>

#include "core/registry/names.h"

namespace Common::Registry {
namespace {

namespace Errors = Corvalux::Errors;

bool MoveTo(ItemIterator& entry, Sort sort, const std::u16string& name) {
    const std::u16string wanted = FoldName(name);
    while (entry.IsValid() && (entry.GetSort() != sort || FoldName(entry.GetName()) != wanted)) {
        entry.Next();
    }
    return entry.IsValid();
}

}  // namespace

Node::Node(std::u16string name, NodePtr parent, std::unique_ptr<Item> item)
    : name_(std::move(name)),
      parent_(std::move(parent)),
      mutex_(parent_ ? parent_->mutex_ : std::make_shared<Mutex>()),
      item_(std::move(item)) {}

std::unique_ptr<ItemIterator> Node::Find(Sort sort, const std::u16string& name) {
    std::unique_ptr<ItemIterator> entry = CreateIterator();
    return entry && MoveTo(*entry, sort, name) ? std::move(entry) : nullptr;
}

Error Node::GetNode(ItemIterator& entry, NodePtr& child) {
    if (IsDeleted()) {
        return Errors::RegistryItemDeleted(Here());
    }
    if (entry.IsEntryDeleted()) {
        return Errors::RegistryIteratorDeleted(Here());
    }
    if (Error error = GetOrCreateChildNode(entry, child)) {
        return error;
    }
    return child->IsDeleted() ? Errors::RegistryIteratorDeleted(Here()) : Success;
}

Error Node::TryHoldChild(Sort sort, const std::u16string& name, NodePtr& child, bool& existed) {
    const std::unique_ptr<ItemIterator> entry = CreateIterator();
    if (!entry) {
        return Errors::RegistryItemDeleted(Here());
    }
    existed = true;
    if (MoveTo(*entry, sort, name)) {
        return GetOrCreateChildNode(*entry, child);
    }
    if (NodePtr unwritten = FindUnwrittenChild(sort, name)) {
        child = std::move(unwritten);
        return Success;
    }

    existed = false;
    std::unique_ptr<Item> item;
    if (Error error = item_->CreateSubitem(sort, name, item)) {
        return error;
    }
    child = AddChild({sort, name}, std::move(item));
    return Success;
}

Error Node::Delete(ItemIterator& entry) {
    const ChildId id{entry.GetSort(), entry.GetName()};
    if (const NodePtr child = GetChild(id)) {
        if (child->IsDeleted()) {
            return Errors::RegistryItemDeleted(Here());
        }
        child->Invalidate();
    }
    if (Error error = entry.Delete()) {
        return error;
    }
    // Whoever still holds the old node must not stand in the way of a new entry of that name.
    children_.erase(id);
    return Success;
}

NodePtr Node::GetChild(const ChildId& id) const {
    const auto found = children_.find(id);
    return found != children_.end() ? found->second.lock() : nullptr;
}

NodePtr Node::FindUnwrittenChild(Sort sort, const std::u16string& name) const {
    for (const auto& [id, weakChild] : children_) {
        NodePtr child = weakChild.lock();
        if (child && child->item_ && child->item_->IsUnwritten() && id.first == sort &&
            FoldName(id.second) == FoldName(name)) {
            return child;
        }
    }
    return nullptr;
}

NodePtr Node::AddChild(const ChildId& id, std::unique_ptr<Item> item) {
    auto child = std::make_shared<Node>(id.second, shared_from_this(), std::move(item));
    children_[id] = child;
    return child;
}

Error Node::GetOrCreateChildNode(ItemIterator& entry, NodePtr& child) {
    const ChildId id{entry.GetSort(), entry.GetName()};
    if (NodePtr live = GetChild(id)) {
        child = std::move(live);
        return Success;
    }
    std::unique_ptr<Item> item;
    if (Error error = entry.OpenItem(item)) {
        return error;
    }
    child = AddChild(id, std::move(item));
    return Success;
}

void Node::Invalidate() {
    if (IsDeleted()) {
        return;
    }
    for (const auto& [id, weakChild] : children_) {
        if (const NodePtr child = weakChild.lock()) {
            child->Invalidate();
        }
    }
    item_->MarkDeleted();
    item_.reset();
}

}  // namespace Common::Registry

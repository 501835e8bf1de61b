#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include <corvalux/base/mutex.h>

#include "core/registry/item.h"
#include "core/registry/write_backs.h"

namespace Common::Registry {

class Node;
using NodePtr = std::shared_ptr<Node>;

/// One key or value that is in use. A node is made when its entry is reached, is shared by all who reach it through the
/// same opening, and keeps its parent alive. Deleting the entry takes the node's item away for good.
///
/// The nodes of one opening share a lock, which the caller holds for every operation but Name and TreeMutex, and
/// **also while it drops a NodePtr**. Dropping the last one may write a key file back, and a thread that reached the
/// same key meanwhile would load the file without the changes that it has just made. A NodeRef puts that write-back
/// off until it has let go of the lock, and a load of the same file waits for it.
class Node : public std::enable_shared_from_this<Node>, NonCopyable {
public:
    /// A node without a parent begins a new tree.
    Node(std::u16string name, NodePtr parent, std::unique_ptr<Item> item);

    const std::u16string& Name() const { return name_; }
    const std::shared_ptr<Mutex>& TreeMutex() const { return mutex_; }

    bool IsDeleted() const { return !item_; }

    /// As for Item; null once the node is deleted.
    std::unique_ptr<ItemIterator> CreateIterator() { return item_ ? item_->CreateIterator() : nullptr; }
    ItemProps* Props() { return item_ ? item_->Props() : nullptr; }

    /// An iterator that stands on the first entry of that sort and name, or null.
    std::unique_ptr<ItemIterator> Find(Sort sort, const std::u16string& name);

    /// The node of the entry on which a valid iterator of this node stands.
    Error GetNode(ItemIterator& entry, NodePtr& child);

    /// The node of an entry, which is created unless it `existed`.
    Error TryHoldChild(Sort sort, const std::u16string& name, NodePtr& child, bool& existed);

    /// Deletes an entry that Find has just given. The nodes at and below it are deleted even if that fails.
    Error Delete(ItemIterator& entry);

private:
    using ChildId = std::pair<Sort, std::u16string>;

    NodePtr GetChild(const ChildId& id) const;
    NodePtr FindUnwrittenChild(Sort sort, const std::u16string& name) const;
    NodePtr AddChild(const ChildId& id, std::unique_ptr<Item> item);
    Error GetOrCreateChildNode(ItemIterator& entry, NodePtr& child);
    void Invalidate();

    const std::u16string name_;
    const NodePtr parent_;
    const std::shared_ptr<Mutex> mutex_;
    std::map<ChildId, std::weak_ptr<Node>> children_;
    /// Declared after the parent, from whose item it borrows.
    std::unique_ptr<Item> item_;
};

/// How a key, a value or an iterator holds its node: it may be destroyed without the tree's lock.
class NodeRef : NonCopyable {
public:
    explicit NodeRef(NodePtr node) : node_(std::move(node)), mutex_(node_->TreeMutex()) {}
    ~NodeRef() {
        // A key file that is written back on the way waits until the lock is released.
        const WriteBacks::Scope writeBacksAfterTheLock;
        const MutexLock lock(*mutex_);
        node_.reset();
    }

    Node* operator->() const { return node_.get(); }
    const NodePtr& Get() const { return node_; }
    Mutex& TreeMutex() const { return *mutex_; }

private:
    NodePtr node_;
    const std::shared_ptr<Mutex> mutex_;
};

}  // namespace Common::Registry

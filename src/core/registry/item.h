#pragma once

#include <memory>
#include <string>

#include <corvalux/base/error.h>
#include <corvalux/base/non_copyable.h>

// An item knows where one key or value is stored. Nothing here has a lock of its own: see Node.

namespace Common::Registry {

enum class Sort { Key, Value };

/// A value as a key file holds it.
struct StoredValue {
    std::u16string type;
    std::u16string text;

    friend bool operator==(const StoredValue&, const StoredValue&) = default;
};

/// The contents of a value.
class ItemProps : NonCopyable {
public:
    virtual StoredValue Get() const = 0;
    virtual void Set(StoredValue value) = 0;

protected:
    ~ItemProps() = default;
};

class Item;

/// Walks the entries below an item. It borrows the item: once that is gone, it can only be destroyed.
class ItemIterator : NonCopyable {
public:
    virtual ~ItemIterator() = default;

    virtual bool IsValid() const = 0;

    // The rest needs a valid iterator.

    /// Moves to the next entry that still exists.
    virtual void Next() = 0;

    /// Whether the entry has been deleted since the iterator reached it. The operations below need it to be there.
    virtual bool IsEntryDeleted() const = 0;

    virtual std::u16string GetName() const = 0;
    virtual Sort GetSort() const { return Sort::Key; }
    virtual Error OpenItem(std::unique_ptr<Item>& item) = 0;

    /// Removes the entry from where it is stored.
    virtual Error Delete() = 0;
};

class Item : NonCopyable {
public:
    virtual ~Item() = default;

    /// Starts on the first entry. Null if the entries cannot be listed.
    virtual std::unique_ptr<ItemIterator> CreateIterator() = 0;

    /// Adds an entry, without looking whether there is one of that name.
    virtual Error CreateSubitem(Sort sort, const std::u16string& name, std::unique_ptr<Item>& item) = 0;

    /// Null for an item that cannot be a value. It lives as long as the item.
    virtual ItemProps* Props() { return nullptr; }

    /// Whether the entry is new, and will be listed only once this item has been destroyed.
    virtual bool IsUnwritten() const { return false; }

    /// Called just before the item is destroyed, when that is because its entry is being deleted.
    virtual void MarkDeleted() {}
};

}  // namespace Common::Registry

#include "core/registry/reg_key.h"

#include <corvalux/base/safe_assert.h>
#include <corvalux/core/catalog/errors.h>

#include "core/registry/entry_cursor.h"
#include "core/registry/names.h"
#include "core/registry/reg_value.h"
#include "core/registry/stored_form.h"

namespace Common::Registry {
namespace {

namespace Errors = Corvalux::Errors;

template <typename Interface, typename Object>
class IteratorImpl final : public Interface {
public:
    /// Null if the node's entries cannot be listed.
    static std::unique_ptr<Interface> Create(const NodeRef& node, Sort sort) {
        const MutexLock lock(node.TreeMutex());
        std::unique_ptr<ItemIterator> entry = node->CreateIterator();
        return entry ? std::make_unique<IteratorImpl>(node.Get(), std::move(entry), sort) : nullptr;
    }

    IteratorImpl(NodePtr node, std::unique_ptr<ItemIterator> entry, Sort sort)
        : cursor_(std::move(node), std::move(entry), sort) {}

    void Next() override { cursor_.Next(); }
    bool IsValid() override { return cursor_.IsValid(); }
    decltype(std::declval<Interface>().Get()) Get() override { return cursor_.Open<Object>(); }

private:
    EntryCursor cursor_;
};

using KeyIteratorImpl = IteratorImpl<RegKey::KeyIterator, RegKeyImpl>;
using ValueIteratorImpl = IteratorImpl<RegKey::ValueIterator, RegValueImpl>;

/// Has `reach` find a node, under the lock, and puts an object for it into `out`.
template <typename Object, typename Interface, typename Reach>
Error HandOut(Mutex& mutex, std::unique_ptr<Interface>& out, Reach reach) {
    std::unique_ptr<Interface> object;
    {
        const MutexLock lock(mutex);
        NodePtr node;
        if (Error error = reach(node)) {
            return error;
        }
        object = std::make_unique<Object>(std::move(node));
    }
    // What `out` held may be the calling key itself, or belong to another opening and need that one's lock.
    out = std::move(object);
    return Success;
}

Error NotFound(Sort sort, std::u16string_view path, const ErrorLocation& location) {
    const Errors::Entry& kind = sort == Sort::Key ? Errors::RegistrySubkeyNotFound : Errors::RegistryValueNotFound;
    return {kind.code, kind.Text(), {{sort == Sort::Key ? "Key" : "Value", path}}, location};
}

bool IsGiven(const char16_t* name) {
    SAFE_ASSERT(name);
    return name != nullptr;
}

}  // namespace

Error RegKeyImpl::GetName(std::u16string& name) {
    name = node_->Name();
    return Success;
}

std::unique_ptr<RegKey::ValueIterator> RegKeyImpl::GetValueIterator() {
    return ValueIteratorImpl::Create(node_, Sort::Value);
}

std::unique_ptr<RegKey::KeyIterator> RegKeyImpl::GetSubkeyIterator() {
    return KeyIteratorImpl::Create(node_, Sort::Key);
}

Error RegKeyImpl::CreateValue(const char16_t* name, std::unique_ptr<RegValue>& value) {
    const ErrorLocation here = Here();
    if (!IsGiven(name)) {
        return Errors::RegistryNotSupported(here);
    }
    return HandOut<RegValueImpl>(node_.TreeMutex(), value, [&](NodePtr& node) -> Error {
        bool existed = false;
        if (Error error = node_->TryHoldChild(Sort::Value, name, node, existed)) {
            return error;
        }
        ItemProps* props = node->Props();
        if (props == nullptr) {
            return Errors::RegistryReadValueFailed(here);
        }
        if (!existed) {
            props->Set(UnsetValue());
        }
        return Success;
    });
}

Error RegKeyImpl::OpenValue(const char16_t* name, std::unique_ptr<RegValue>& value) {
    return Open<RegValueImpl>(Sort::Value, name, Here(), value);
}

Error RegKeyImpl::DeleteValue(const char16_t* name) {
    return Delete(Sort::Value, name, Here());
}

Error RegKeyImpl::CreateSubkey(const char16_t* path, std::unique_ptr<RegKey>& key) {
    if (!IsGiven(path)) {
        return Errors::RegistryNotSupported(Here());
    }
    return HandOut<RegKeyImpl>(node_.TreeMutex(), key, [&](NodePtr& node) -> Error {
        node = node_.Get();
        std::u16string_view rest = path;
        do {
            const NodePtr parent = node;
            bool existed = false;
            if (Error error = parent->TryHoldChild(Sort::Key, TakeComponent(rest), node, existed)) {
                return error;
            }
        } while (!rest.empty());
        return Success;
    });
}

Error RegKeyImpl::OpenSubkey(const char16_t* path, std::unique_ptr<RegKey>& key) {
    return Open<RegKeyImpl>(Sort::Key, path, Here(), key);
}

Error RegKeyImpl::DeleteSubkey(const char16_t* path) {
    return Delete(Sort::Key, path, Here());
}

Error RegKeyImpl::DeleteSubkey(const char16_t* path, std::uint8_t /*flags*/) {
    return DeleteSubkey(path);
}

Error RegKeyImpl::FindChild(Sort sort, const char16_t* path, const ErrorLocation& location, Found& found) {
    if (!IsGiven(path)) {
        return NotFound(sort, u"", location);
    }
    std::u16string_view rest = path;
    for (NodePtr parent = node_.Get();;) {
        const std::u16string name = TakeComponent(rest);
        SAFE_ASSERT(!name.empty());
        std::unique_ptr<ItemIterator> entry = parent->Find(sort, name);
        if (entry && rest.empty()) {
            found = {std::move(parent), std::move(entry)};
            return Success;
        }
        // A value is looked for in this key only.
        NodePtr child;
        if (!entry || sort == Sort::Value || parent->GetNode(*entry, child)) {
            return NotFound(sort, path, location);
        }
        parent = std::move(child);
    }
}

template <typename Object, typename Interface>
Error RegKeyImpl::Open(Sort sort, const char16_t* path, const ErrorLocation& location,
                       std::unique_ptr<Interface>& out) {
    return HandOut<Object>(node_.TreeMutex(), out, [&](NodePtr& node) {
        Found found;
        const Error error = FindChild(sort, path, location, found);
        return error ? error : found.parent->GetNode(*found.entry, node);
    });
}

Error RegKeyImpl::Delete(Sort sort, const char16_t* path, const ErrorLocation& location) {
    const MutexLock lock(node_.TreeMutex());
    Found found;
    const Error error = FindChild(sort, path, location, found);
    return error ? error : found.parent->Delete(*found.entry);
}

}  // namespace Common::Registry

#pragma once

#include <corvalux/core/registry/key.h>

#include "core/registry/node.h"

namespace Common::Registry {

class RegKeyImpl final : public RegKey {
public:
    explicit RegKeyImpl(NodePtr node) : node_(std::move(node)) {}

    Error GetName(std::u16string& name) override;
    std::unique_ptr<ValueIterator> GetValueIterator() override;
    std::unique_ptr<KeyIterator> GetSubkeyIterator() override;
    Error CreateValue(const char16_t* name, std::unique_ptr<RegValue>& value) override;
    Error OpenValue(const char16_t* name, std::unique_ptr<RegValue>& value) override;
    Error DeleteValue(const char16_t* name) override;
    Error CreateSubkey(const char16_t* path, std::unique_ptr<RegKey>& key) override;
    Error OpenSubkey(const char16_t* path, std::unique_ptr<RegKey>& key) override;
    Error DeleteSubkey(const char16_t* path) override;
    Error DeleteSubkey(const char16_t* path, std::uint8_t flags) override;

private:
    /// An entry, and the node that lists it.
    struct Found {
        NodePtr parent;
        std::unique_ptr<ItemIterator> entry;
    };

    /// Any failure on the way counts as not found, and is reported from `location`. The caller holds the lock.
    Error FindChild(Sort sort, const char16_t* path, const ErrorLocation& location, Found& found);

    template <typename Object, typename Interface>
    Error Open(Sort sort, const char16_t* path, const ErrorLocation& location, std::unique_ptr<Interface>& out);

    Error Delete(Sort sort, const char16_t* path, const ErrorLocation& location);

    const NodeRef node_;
};

}  // namespace Common::Registry

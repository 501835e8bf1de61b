#include "core/registry/create_registry.h"

#include <corvalux/core/registry/registry.h>

#include "core/registry/mem_item.h"
#include "core/registry/reg_key.h"

namespace Common::Registry {
namespace {

constexpr std::pair<std::uint32_t, const char16_t*> kRoots[] = {
    {kClassesRoot, kClassesRootName},
    {kCurrentUser, kCurrentUserName},
    {kLocalMachine, kLocalMachineName},
    {kUsers, kUsersName},
};

/// Null for an unknown handle.
const char16_t* RootName(std::uint32_t root) {
    for (const auto& [handle, name] : kRoots) {
        if (handle == root) {
            return name;
        }
    }
    return nullptr;
}

}  // namespace

Error DoCreateRegistry(std::unique_ptr<RegKey>& key, std::uint32_t root, rio_dir* directory,
                       std::unique_ptr<StandardTree> tree) {
    const char16_t* rootName = RootName(root);
    if (directory == nullptr || !tree || rootName == nullptr) {
        return Corvalux::Errors::RegistryInvalidInitializer(Here());
    }
    auto fab = std::make_unique<CommonDirItemFab>(directory->OpenDir(u"."));
    auto item = std::make_unique<RootItem>(std::move(tree), std::move(fab));
    RegKeyImpl top(std::make_shared<Node>(u"root", nullptr, std::move(item)));
    return top.OpenSubkey(rootName, key);
}

}  // namespace Common::Registry

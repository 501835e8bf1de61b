#include <corvalux/core/registry/registry.h>

#include "core/registry/create_registry.h"

namespace Common::Registry {

Error OpenPredefinedKey(std::unique_ptr<RegKey>& key, std::uint32_t root, std::uint8_t /*flags*/) {
    std::unique_ptr<StandardTree> tree = BuildStandardTree(kMachineDirectory);
    tree->Add(kCurrentUserName, CurrentUserDirectory());

    const std::unique_ptr<rio_dir> current = OpenCurrentDirectory();
    const std::unique_ptr<rio_dir> top = current->OpenDir(u"/");
    if (Error error = current->TakeError()) {
        return error;
    }
    return DoCreateRegistry(key, root, top.get(), std::move(tree));
}

Error OpenKey(std::uint32_t root, const char16_t* path, std::unique_ptr<RegKey>& key, std::uint8_t flags) {
    std::unique_ptr<RegKey> rootKey;
    const Error error = OpenPredefinedKey(rootKey, root, flags);
    return error ? error : rootKey->OpenSubkey(path, key);
}

Error ReadKeyValue(RegKey& key, const char16_t* name, RegValue::Data& data, std::uint8_t flags) {
    std::unique_ptr<RegValue> value;
    const Error error = key.OpenValue(name, value);
    return error ? error : value->GetValue(data, flags);
}

Error ReadValue(std::uint32_t root, const char16_t* path, const char16_t* name, RegValue::Data& data,
                std::uint8_t flags) {
    std::unique_ptr<RegKey> key;
    const Error error = OpenKey(root, path, key, flags);
    return error ? error : ReadKeyValue(*key, name, data, flags);
}

}  // namespace Common::Registry

#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <variant>

#include <corvalux/base/error.h>
#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/registry/key.h>

// The ways into the settings registry. Any thread may call. No `flags` argument has an effect.
//
// These keys stand for directories, which are created when they are first reached. Each of their subkeys is one XML
// file, with everything below that subkey inside it:
//
//     kLocalMachine, Software\Quendry\NAME            /etc/Quendry/NAME.config
//     kLocalMachine, Software\Policies\Quendry\NAME   /etc/Quendry/Policies/NAME.config
//     kClassesRoot, NAME                              /etc/Quendry/ClassesRoot/NAME.config
//     kUsers, NAME                                    /etc/Quendry/Users/NAME.config
//     kCurrentUser, NAME                              ~/.Quendry/.hkcu_NAME.config (without a home, in /etc/Quendry)
//
// A file that cannot be read or parsed opens as an empty key. One that does not parse is kept, as NAME.config.damaged,
// before a change is written over it.

namespace Common::Registry {

/// The handles of the predefined roots.
inline constexpr std::uint32_t kClassesRoot = 0x80000000;
inline constexpr std::uint32_t kCurrentUser = 0x80000001;
inline constexpr std::uint32_t kLocalMachine = 0x80000002;
inline constexpr std::uint32_t kUsers = 0x80000003;

/// Opens a root afresh: it shares nothing but the files with any other opening.
/// An unknown handle is Errors::RegistryInvalidInitializer.
Error OpenPredefinedKey(std::unique_ptr<RegKey>& key, std::uint32_t root, std::uint8_t flags);

/// Opens a root afresh, and the key at `path` below it.
Error OpenKey(std::uint32_t root, const char16_t* path, std::unique_ptr<RegKey>& key, std::uint8_t flags);

/// Each reads one value. A failure leaves `data` unchanged.
Error ReadKeyValue(RegKey& key, const char16_t* name, RegValue::Data& data, std::uint8_t flags);
Error ReadValue(std::uint32_t root, const char16_t* path, const char16_t* name, RegValue::Data& data,
                std::uint8_t flags);

}  // namespace Common::Registry

namespace Registry = Common::Registry;

/// Reads a value of one of the types of Common::RegValue::Data. A value of another type is
/// Errors::RegistryValueTypeMismatch. A failure leaves `value` unchanged.
template <typename T>
Common::Error RegistryReadValue(std::uint32_t root, const char16_t* path, const char16_t* name, T& value,
                                std::uint8_t flags) {
    Common::RegValue::Data data;
    if (Common::Error error = Registry::ReadValue(root, path, name, data, flags)) {
        return error;
    }
    if (!std::holds_alternative<T>(data)) {
        return Corvalux::Errors::RegistryValueTypeMismatch(Common::Here("RegistryReadValue"));
    }
    value = std::get<T>(std::move(data));
    return Common::Success;
}

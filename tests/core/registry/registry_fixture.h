#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <corvalux/core/registry/registry.h>

#include "support/errors.h"
#include "support/temp_dir.h"

namespace Testing {

using KeyPtr = std::unique_ptr<Common::RegKey>;
using ValuePtr = std::unique_ptr<Common::RegValue>;
using Data = Common::RegValue::Data;
using Names = std::vector<std::u16string>;

inline constexpr std::uint32_t kNotSupported = 0xBE0060;
inline constexpr std::uint32_t kCannotReadValue = 0xBE0062;
inline constexpr std::uint32_t kDeleted = 0xBE0064;
inline constexpr std::uint32_t kNoSubkey = 0xBE0081;
inline constexpr std::uint32_t kNoValue = 0xBE0082;

// These throw when they fail.
KeyPtr CreateKey(Common::RegKey& parent, const std::u16string& path);
KeyPtr OpenKey(Common::RegKey& parent, const std::u16string& path);
void Set(Common::RegKey& key, const std::u16string& name, const Data& data);
Data Get(Common::RegKey& key, const std::u16string& name);

Names ValueNames(Common::RegKey& key);
Names SubkeyNames(Common::RegKey& key);

template <typename Entry>
std::u16string NameOf(Entry& entry) {
    std::u16string name;
    entry.GetName(name);
    return name;
}

/// The standard tree below a temporary folder. Most tests use the key "App", which is one key file.
class RegistryFixture : public testing::Test {
protected:
    // Each call is a new opening.
    Common::Error OpenRoot(std::uint32_t root, KeyPtr& key) const;
    KeyPtr Root(std::uint32_t root) const;
    KeyPtr Company() const { return OpenKey(*Root(Registry::kLocalMachine), u"Software\\Quendry"); }
    KeyPtr App() const { return CreateKey(*Company(), u"App"); }

    /// Writes the key file by hand, with these elements in its root.
    void WriteApp(const std::string& entries) const;
    std::set<std::string> Files() const;

    const TempDir top_;
    const std::string folder_ = top_ / "etc/Quendry";
    const std::string file_ = folder_ + "/App.config";
};

}  // namespace Testing

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Common::Registry {

inline constexpr char16_t kClassesRootName[] = u"HKEY_CLASSES_ROOT";
inline constexpr char16_t kCurrentUserName[] = u"HKEY_CURRENT_USER";
inline constexpr char16_t kLocalMachineName[] = u"HKEY_LOCAL_MACHINE";
inline constexpr char16_t kUsersName[] = u"HKEY_USERS";

/// The directory of the machine's key files.
inline constexpr char16_t kMachineDirectory[] = u"/etc/Quendry";

/// Where the subkeys of a key lie: the one named N is the file path/prefixNsuffix.
struct DirInitializer {
    std::u16string path;
    std::u16string prefix;
    std::u16string suffix;
};

/// The upper keys of the registry. A branch exists only in memory; a leaf stands for a directory.
struct StandardTree {
    explicit StandardTree(std::u16string keyName) : name(std::move(keyName)) {}

    bool IsLeaf() const { return directory.has_value(); }

    /// Appends a leaf at a key path, making the branches that are missing on the way.
    void Add(std::u16string_view path, DirInitializer target);

    std::u16string name;
    std::vector<StandardTree> children;
    std::optional<DirInitializer> directory;
};

/// Every root but the current user's, with its files below `base`.
std::unique_ptr<StandardTree> BuildStandardTree(const std::u16string& base);

/// The files of the current user's root, for the real user of the process as it is now.
DirInitializer CurrentUserDirectory();

}  // namespace Common::Registry

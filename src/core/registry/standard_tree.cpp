#include "core/registry/standard_tree.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <corvalux/base/safe_assert.h>
#include <corvalux/base/user_account.h>
#include <corvalux/core/catalog/resources.h>
#include <corvalux/core/file/name_codec.h>

#include "core/registry/names.h"

namespace Common::Registry {
namespace {

constexpr char16_t kKeyFileSuffix[] = u".config";
constexpr char16_t kCurrentUserPrefix[] = u".hkcu_";

std::u16string Company() {
    return Corvalux::Resources::GetString(Corvalux::Resources::kCompany);
}

/// Empty if there is none.
std::u16string Home() {
    if (UserAccountInfo account; GetUserAccountInfo(getuid(), account, false)) {
        return NativeToUnicode(account.home.c_str());
    }
    // A set-user-id program must not let its caller choose a directory to write to.
    const char* home = secure_getenv("HOME");
    return NativeToUnicode(home != nullptr ? home : "");
}

}  // namespace

void StandardTree::Add(std::u16string_view path, DirInitializer target) {
    SAFE_ASSERT(!IsLeaf());
    const std::u16string head = TakeComponent(path);
    SAFE_ASSERT(!head.empty());
    if (path.empty()) {
        children.emplace_back(head).directory = std::move(target);
        return;
    }
    const auto found =
        std::find_if(children.begin(), children.end(), [&](const StandardTree& child) { return child.name == head; });
    StandardTree& branch = found != children.end() ? *found : children.emplace_back(head);
    branch.Add(path, std::move(target));
}

std::unique_ptr<StandardTree> BuildStandardTree(const std::u16string& base) {
    const std::u16string software = std::u16string(kLocalMachineName) + u"\\Software\\";
    auto tree = std::make_unique<StandardTree>(u"root");
    tree->Add(software + Company(), {base, u"", kKeyFileSuffix});
    tree->Add(software + u"Policies\\" + Company(), {base + u"/Policies", u"", kKeyFileSuffix});
    tree->Add(kClassesRootName, {base + u"/ClassesRoot", u"", kKeyFileSuffix});
    tree->Add(kUsersName, {base + u"/Users", u"", kKeyFileSuffix});
    return tree;
}

DirInitializer CurrentUserDirectory() {
    const std::u16string home = Home();
    return {home.empty() ? kMachineDirectory : home + u"/." + Company(), kCurrentUserPrefix, kKeyFileSuffix};
}

}  // namespace Common::Registry

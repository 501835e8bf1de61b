#include <vector>

#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/file/dir.h>

namespace {

Common::Error CreateItself(rio_dir& dir, const AccessRights* attributes) {
    dir.CreateDir(u".", attributes);
    const Common::Error error = dir.TakeError();
    return error.Contains(Corvalux::Errors::FileExists.code) ? Common::Success : error;
}

/// Null at the root, which is its own parent.
std::unique_ptr<rio_dir> OpenParent(rio_dir& dir) {
    std::unique_ptr<rio_dir> parent = dir.OpenDir(u"..");
    dir.ClearError();
    if (!parent || parent->CompareLocation(&dir) != DirLocation::Inside) {
        return nullptr;
    }
    const char16_t* path = parent->GetFullPath();
    return path != nullptr && *path != u'\0' ? std::move(parent) : nullptr;
}

}  // namespace

Common::Error CreateDirectories(rio_dir& dir, const AccessRights* attributes) {
    if (dir.GetSelfIterator()) {
        return Common::Success;
    }

    // Climb until a directory can be made, or is there already. The path decides how far, so this does not recurse.
    std::vector<std::unique_ptr<rio_dir>> ancestors;
    const auto highest = [&]() -> rio_dir& { return ancestors.empty() ? dir : *ancestors.back(); };
    while (Common::Error error = CreateItself(highest(), attributes)) {
        std::unique_ptr<rio_dir> parent = OpenParent(highest());
        if (!parent) {
            return error;
        }
        ancestors.push_back(std::move(parent));
    }

    while (!ancestors.empty()) {
        ancestors.pop_back();
        if (Common::Error error = CreateItself(highest(), attributes)) {
            return error;
        }
    }
    return Common::Success;
}

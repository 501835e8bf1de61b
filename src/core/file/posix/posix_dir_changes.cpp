// Creating, changing and removing the entries of a directory.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <corvalux/base/safe_assert.h>
#include <corvalux/base/unique_fd.h>

#include "core/file/posix/descriptor_path.h"
#include "core/file/posix/entry_types.h"
#include "core/file/posix/posix_dir.h"
#include "core/file/posix/posix_error.h"

namespace Errors = Corvalux::Errors;

namespace {

constexpr mode_t kDefaultDirectoryMode = 0755;

/// The kind of error for a link that could not be made just now.
Errors::Entry LinkFailure(const Errors::Entry& unsupported) {
    return errno == EOPNOTSUPP ? unsupported : Errors::FileCreateFailed;
}

}  // namespace

void posix_dir::Remove(const char16_t* name) {
    const Path path = GetPath(name);
    if (path && unlink(path->c_str()) != 0) {
        SetError(ReportPosixError(Errors::FileDeleteFailed, Common::Here(), path->c_str()));
    }
}

void posix_dir::Rename(const char16_t* from, const char16_t* to) {
    const Path oldPath = GetPath(from);
    const Path newPath = oldPath ? GetPath(to) : std::nullopt;
    if (newPath && std::rename(oldPath->c_str(), newPath->c_str()) != 0) {
        SetError(ReportPosixError(Errors::FileRenameFailed, Common::Here(), oldPath->c_str(), newPath->c_str()));
    }
}

void posix_dir::CreateHardLink(const char16_t* name, const char16_t* existing) {
    const Path path = GetPath(name);
    const Path existingPath = path ? GetPath(existing) : std::nullopt;
    if (existingPath && link(existingPath->c_str(), path->c_str()) != 0) {
        SetError(ReportPosixError(LinkFailure(Errors::HardLinksNotSupported), Common::Here(), path->c_str(),
                                  existingPath->c_str()));
    }
}

void posix_dir::CreateSymLink(const char16_t* name, const char16_t* target) {
    const Path text = ToNative(target);
    if (!text) {
        SetError(Errors::FileOpenFailed(Common::Here()));
        return;
    }
    const Path path = GetPath(name);
    if (path && symlink(text->c_str(), path->c_str()) != 0) {
        SetError(ReportPosixError(LinkFailure(Errors::SymbolicLinksNotSupported), Common::Here(), path->c_str(),
                                  text->c_str()));
    }
}

void posix_dir::CreateDir(const char16_t* name, const AccessRights* attributes) {
    const Path path = GetPath(name);
    if (path && mkdir(path->c_str(), attributes != nullptr ? attributes->mode : kDefaultDirectoryMode) != 0) {
        SetError(ReportPosixError(Errors::FileCreateFailed, Common::Here(), path->c_str()));
    }
}

void posix_dir::RemoveDir(const char16_t* name) {
    const Path path = GetPath(name);
    if (path && rmdir(path->c_str()) != 0) {
        SetError(ReportPosixError(Errors::FileDeleteFailed, Common::Here(), path->c_str()));
    }
}

void posix_dir::SetAccessRights(const char16_t* name, const AccessRights* attributes) {
    if (attributes == nullptr) {
        Common::SafeAssert("Access");
        return;
    }
    SetUnixPermissions(name, attributes->mode);
}

void posix_dir::SetUnixPermissions(const char16_t* name, std::uint32_t mode) {
    const Path path = GetPath(name);
    if (!path) {
        return;
    }
    // Checked and changed through one descriptor, so that a link put there after the check is not followed.
    const Common::UniqueFd entry(open(path->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat64 status = {};
    if (!entry || fstat64(entry.Get(), &status) != 0) {
        SetError(ReportPosixError(Errors::FileReadFailed, Common::Here(), path->c_str()));
    } else if (S_ISLNK(status.st_mode)) {
        SetError(PathError(Errors::OperationNotSupported, Common::Here(), path->c_str()));
    } else if (chmod(DescriptorPath(entry.Get()).c_str(), mode) != 0) {
        SetError(ReportPosixError(Errors::FileAccessDenied, Common::Here(), path->c_str()));
    }
}

void posix_dir::SetUnixOwner(const char16_t* name, std::uint32_t uid, std::uint32_t gid) {
    const Path path = GetPath(name);
    if (path && lchown(path->c_str(), uid, gid) != 0) {
        SetError(ReportPosixError(Errors::FileAccessDenied, Common::Here(), path->c_str()));
    }
}

void posix_dir::CreateDeviceNode(const char16_t* name, EntryType type, std::uint32_t mode, std::uint32_t major,
                                 std::uint32_t minor) {
    const Path path = GetPath(name);
    if (!path) {
        return;
    }
    const std::optional<mode_t> typeBits = NodeBitsOf(type);
    if (!typeBits) {
        SetError(PathError(Errors::FileCreateFailed, Common::Here(), path->c_str()));
    } else if (mknod(path->c_str(), *typeBits | (mode & ALLPERMS), makedev(major, minor)) != 0) {
        SetError(ReportPosixError(Errors::FileCreateFailed, Common::Here(), path->c_str()));
    }
}

bool posix_dir::IsChangeable(const std::string& path, const Common::ErrorLocation& location) {
    struct stat64 status = {};
    if (lstat64(path.c_str(), &status) != 0) {
        SetError(ReportPosixError(Errors::FileReadFailed, location, path.c_str()));
    } else if (S_ISLNK(status.st_mode)) {
        SetError(PathError(Errors::OperationNotSupported, location, path.c_str()));
    }
    return !HasError();
}

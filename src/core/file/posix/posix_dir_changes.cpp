// Creating, changing and removing the entries of a directory.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <corvalux/base/safe_assert.h>
#include <corvalux/base/unique_fd.h>

#include "base/file_step.h"
#include "base/opened_entry.h"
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

// Each works on the entry at the last name, never on what a link there leads to.

void posix_dir::Remove(const char16_t* name) {
    const auto place = Locate(name, false, Errors::FileDeleteFailed, Common::Here());
    if (!place) {
        return;
    }
    Common::BeforeFileStep(Common::FileStep::Remove, place->where.folder.Get(), place->where.name.c_str());
    if (unlinkat(place->where.folder.Get(), place->where.name.c_str(), 0) != 0) {
        SetError(ReportPosixError(Errors::FileDeleteFailed, Common::Here(), place->path.c_str()));
    }
}

void posix_dir::Rename(const char16_t* from, const char16_t* to) {
    const auto source = Locate(from, false, Errors::FileRenameFailed, Common::Here());
    const auto target = source ? Locate(to, false, Errors::FileRenameFailed, Common::Here()) : std::nullopt;
    if (!target) {
        return;
    }
    Common::BeforeFileStep(Common::FileStep::Rename, source->where.folder.Get(), source->where.name.c_str());
    if (renameat(source->where.folder.Get(), source->where.name.c_str(), target->where.folder.Get(),
                 target->where.name.c_str()) != 0) {
        SetError(
            ReportPosixError(Errors::FileRenameFailed, Common::Here(), source->path.c_str(), target->path.c_str()));
    }
}

void posix_dir::CreateHardLink(const char16_t* name, const char16_t* existing) {
    const auto place = Locate(name, false, Errors::FileCreateFailed, Common::Here());
    const auto source = place ? Locate(existing, false, Errors::FileCreateFailed, Common::Here()) : std::nullopt;
    if (!source) {
        return;
    }
    Common::BeforeFileStep(Common::FileStep::Create, place->where.folder.Get(), place->where.name.c_str());
    if (linkat(source->where.folder.Get(), source->where.name.c_str(), place->where.folder.Get(),
               place->where.name.c_str(), 0) != 0) {
        SetError(ReportPosixError(LinkFailure(Errors::HardLinksNotSupported), Common::Here(), place->path.c_str(),
                                  source->path.c_str()));
    }
}

void posix_dir::CreateSymLink(const char16_t* name, const char16_t* target) {
    const Path text = ToNative(target);
    if (!text) {
        SetError(Errors::FileOpenFailed(Common::Here()));
        return;
    }
    const auto place = Locate(name, false, Errors::FileCreateFailed, Common::Here());
    if (!place) {
        return;
    }
    Common::BeforeFileStep(Common::FileStep::Create, place->where.folder.Get(), place->where.name.c_str());
    if (symlinkat(text->c_str(), place->where.folder.Get(), place->where.name.c_str()) != 0) {
        SetError(ReportPosixError(LinkFailure(Errors::SymbolicLinksNotSupported), Common::Here(), place->path.c_str(),
                                  text->c_str()));
    }
}

void posix_dir::CreateDir(const char16_t* name, const AccessRights* attributes) {
    const auto place = Locate(name, false, Errors::FileCreateFailed, Common::Here());
    if (!place) {
        return;
    }
    const mode_t mode = attributes != nullptr ? attributes->mode : kDefaultDirectoryMode;
    Common::BeforeFileStep(Common::FileStep::Create, place->where.folder.Get(), place->where.name.c_str());
    if (mkdirat(place->where.folder.Get(), place->where.name.c_str(), mode) != 0) {
        SetError(ReportPosixError(Errors::FileCreateFailed, Common::Here(), place->path.c_str()));
    }
}

void posix_dir::RemoveDir(const char16_t* name) {
    const auto place = Locate(name, false, Errors::FileDeleteFailed, Common::Here());
    if (!place) {
        return;
    }
    Common::BeforeFileStep(Common::FileStep::Remove, place->where.folder.Get(), place->where.name.c_str());
    if (unlinkat(place->where.folder.Get(), place->where.name.c_str(), AT_REMOVEDIR) != 0) {
        SetError(ReportPosixError(Errors::FileDeleteFailed, Common::Here(), place->path.c_str()));
    }
}

void posix_dir::SetAccessRights(const char16_t* name, const AccessRights* attributes) {
    if (attributes == nullptr) {
        Common::SafeAssert("Access");
        return;
    }
    SetUnixPermissions(name, attributes->mode);
}

Common::UniqueFd posix_dir::OpenChangeable(const char16_t* name, std::string& path,
                                           const Common::ErrorLocation& location) {
    const auto place = Locate(name, false, Errors::FileReadFailed, location);
    if (!place) {
        return {};
    }
    path = place->path;
    // Looked at and changed through one descriptor, so that a link put there after the look is not followed.
    Common::OpenedEntry entry;
    const int error =
        Common::OpenEntry(place->where.folder.Get(), place->where.name.c_str(), O_PATH, Common::EntryKind::Any, entry);
    if (error != 0) {
        errno = error;
        SetError(ReportPosixError(Errors::FileReadFailed, location, path.c_str()));
        return {};
    }
    if (S_ISLNK(entry.status.st_mode)) {
        SetError(PathError(Errors::OperationNotSupported, location, path.c_str()));
        return {};
    }
    return std::move(entry.descriptor);
}

void posix_dir::SetUnixPermissions(const char16_t* name, std::uint32_t mode) {
    std::string path;
    const Common::UniqueFd entry = OpenChangeable(name, path, Common::Here());
    if (!entry) {
        return;
    }
    Common::BeforeFileStep(Common::FileStep::Change, entry.Get(), "");
    if (chmod(DescriptorPath(entry.Get()).c_str(), mode) != 0) {
        SetError(ReportPosixError(Errors::FileAccessDenied, Common::Here(), path.c_str()));
    }
}

void posix_dir::SetUnixOwner(const char16_t* name, std::uint32_t uid, std::uint32_t gid) {
    const auto place = Locate(name, false, Errors::FileOpenFailed, Common::Here());
    if (!place) {
        return;
    }
    Common::BeforeFileStep(Common::FileStep::Change, place->where.folder.Get(), place->where.name.c_str());
    if (fchownat(place->where.folder.Get(), place->where.name.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) != 0) {
        SetError(ReportPosixError(Errors::FileAccessDenied, Common::Here(), place->path.c_str()));
    }
}

void posix_dir::CreateDeviceNode(const char16_t* name, EntryType type, std::uint32_t mode, std::uint32_t major,
                                 std::uint32_t minor) {
    const auto place = Locate(name, false, Errors::FileCreateFailed, Common::Here());
    if (!place) {
        return;
    }
    const std::optional<mode_t> typeBits = NodeBitsOf(type);
    if (!typeBits) {
        SetError(PathError(Errors::FileCreateFailed, Common::Here(), place->path.c_str()));
        return;
    }
    Common::BeforeFileStep(Common::FileStep::Create, place->where.folder.Get(), place->where.name.c_str());
    if (mknodat(place->where.folder.Get(), place->where.name.c_str(), *typeBits | (mode & ALLPERMS),
                makedev(major, minor)) != 0) {
        SetError(ReportPosixError(Errors::FileCreateFailed, Common::Here(), place->path.c_str()));
    }
}

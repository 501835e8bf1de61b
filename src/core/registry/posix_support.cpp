#include "core/registry/posix_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/file/name_codec.h>

#include "base/file_step.h"
#include "base/opened_entry.h"
#include "core/file/posix/posix_dir.h"
#include "core/file/posix/posix_error.h"
#include "core/file/posix/posix_file.h"

namespace Common::Registry {
namespace {

namespace Errors = Corvalux::Errors;

constexpr auto kSameOwner = static_cast<uid_t>(-1);

/// Writers take their turns under the key file's lock, so a name that is taken again whenever it has been cleared is
/// somebody's attack, and the write-back is better given up.
constexpr int kCreationAttempts = 3;

/// How long a lock that is held elsewhere is waited for between two requests.
constexpr std::chrono::milliseconds kLockRetryPause{5};

// The `locking` argument of the file layer.
constexpr bool kLockedByCaller = true;

/// The folder's descriptor, or -1 for a directory that is no POSIX one or cannot be had.
int FolderOf(i_dir& directory) {
    auto* posix = dynamic_cast<posix_dir*>(&directory);
    return posix != nullptr ? posix->FolderDescriptor() : -1;
}

std::string NativeName(const std::u16string& name) {
    return UnicodeToNative(name.c_str());
}

std::string PathOf(i_dir& directory, const std::u16string& name) {
    const char16_t* folder = directory.GetFullPath();
    return UnicodeToNative(((folder != nullptr ? folder : u"") + name).c_str());
}

Error Failure(const Errors::Entry& kind, const ErrorLocation& location, const std::string& path, int error) {
    errno = error;
    return ReportPosixError(kind, location, path.c_str());
}

/// 0x40014 while somebody holds what stands at `name` locked, as another writer's creation of it does.
Error RefuseWhileHeld(int folder, const std::string& name) {
    OpenedEntry standing;
    if (OpenEntry(folder, name.c_str(), O_RDONLY, EntryKind::Regular, standing) != 0) {
        return Success;
    }
    posix_file file(standing.descriptor.Release(), true);
    file.LockShared(0, 0, false);
    const Error error = file.TakeError();
    if (!error || error.Code() == Errors::OperationNotSupported.code) {
        return Success;
    }
    return Errors::FileAccessDenied(Here("Create")).WithCause(error);
}

/// Whether the lock request failed only because somebody else holds the lock.
bool IsHeldElsewhere(const Error& error) {
    const Error cause = error.Cause();
    if (error.Code() != Errors::FileLockFailed.code || cause.Code() != kPosixErrorCode) {
        return false;
    }
    const auto number = static_cast<int>(cause.Head()->GetNumber("code"));
    return number == EAGAIN || number == EACCES;
}

}  // namespace

Error OpenKeyFile(rio_dir& directory, const std::u16string& name, bool writing, std::unique_ptr<rio_file>& file,
                  KeyFileKind& kind) {
    const int folder = FolderOf(directory);
    if (folder < 0) {
        file = directory.OpenReadWrite(name.c_str(), kLockedByCaller);
        Error error = directory.TakeError();
        kind = error.Code() == Errors::FileNotFound.code ? KeyFileKind::Missing : KeyFileKind::Regular;
        return error;
    }
    const int flags = writing ? O_RDWR : O_RDONLY;
    const std::string path = PathOf(directory, name);
    OpenedEntry entry;
    const int error = OpenEntry(folder, NativeName(name).c_str(), flags, EntryKind::Regular, entry);
    kind = error == 0 ? KeyFileKind::Regular : error == ENOENT ? KeyFileKind::Missing : KeyFileKind::Other;
    if (error != 0) {
        return Failure(Errors::FileOpenFailed, Here("Open"), path, error);
    }
    return posix_file::Adopt(file, entry.descriptor.Release(), path, flags, kLockedByCaller);
}

bool HasLostName(file_object& file, i_dir& directory, const std::u16string& name) {
    const std::optional<struct stat64> opened = StatusOf(file);
    const int folder = FolderOf(directory);
    if (!opened || folder < 0) {
        return false;
    }
    return !StandsAt(folder, NativeName(name).c_str(), *opened);
}

Error CreateNewFile(rio_dir& directory, const std::u16string& name, std::uint32_t mode,
                    std::unique_ptr<rio_file>& file) {
    const int folder = FolderOf(directory);
    if (folder < 0) {
        const AccessRights rights{.mode = mode};
        std::unique_ptr<rio_file> created = directory.Create(name.c_str(), false, &rights);
        if (Error error = directory.TakeError()) {
            return error;
        }
        file = std::move(created);
        return Success;
    }
    const std::string native = NativeName(name);
    const std::string path = PathOf(directory, name);
    for (int attempt = 1;; ++attempt) {
        // In a folder that others may write, a link or a file of theirs can be put at the name at any moment. With
        // O_EXCL the kernel refuses both, a link that leads nowhere included.
        OpenedEntry created;
        const int error = CreateEntry(folder, native.c_str(), mode, created);
        if (error == 0) {
            return posix_file::Adopt(file, created.descriptor.Release(), path, O_RDWR, false);
        }
        if (error != EEXIST || attempt == kCreationAttempts) {
            return Errors::FileCreateFailed(Here("Create"))
                .WithCause(Failure(Errors::FileOpenFailed, Here("Open"), path, error));
        }
        if (Error held = RefuseWhileHeld(folder, native)) {
            return held;
        }
        // Removing a name never follows it.
        BeforeFileStep(FileStep::Remove, folder, native.c_str());
        if (unlinkat(folder, native.c_str(), 0) != 0 && errno != ENOENT) {
            return Failure(Errors::FileCreateFailed, Here("Create"), path, errno);
        }
    }
}

std::optional<struct stat64> StatusOf(file_object& file) {
    const auto* posix = dynamic_cast<const posix_base_file*>(&file);
    struct stat64 status = {};
    if (posix == nullptr || fstat64(posix->Descriptor(), &status) != 0) {
        return std::nullopt;
    }
    return status;
}

void CopyOwnerAndMode(const struct stat64& model, file_object& file) {
    const auto* posix = dynamic_cast<const posix_base_file*>(&file);
    if (posix == nullptr) {
        return;
    }
    // Only root can give a file away, but any member of the group can keep the group.
    const int descriptor = posix->Descriptor();
    [[maybe_unused]] const bool groupKept =
        fchown(descriptor, model.st_uid, model.st_gid) == 0 || fchown(descriptor, kSameOwner, model.st_gid) == 0;
    fchmod(descriptor, model.st_mode & ACCESSPERMS);
}

Error LockFirstByte(rio_file& file, bool exclusive, std::chrono::milliseconds bound) {
    // The lock is asked for again and again rather than waited for, so that whoever holds it cannot hold us for good.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (exclusive) {
            file.LockExclusive(0, 1, false);
        } else {
            file.LockShared(0, 1, false);
        }
        Error error = file.TakeError();
        if (!error || error.Code() == Errors::OperationNotSupported.code) {
            return Success;
        }
        if (!IsHeldElsewhere(error) || std::chrono::steady_clock::now() >= deadline) {
            return error;
        }
        std::this_thread::sleep_for(kLockRetryPause);
    }
}

void SyncDirectory(i_dir& directory) {
    const int folder = FolderOf(directory);
    const UniqueFd opened(folder < 0 ? -1 : openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (opened) {
        fsync(opened.Get());
    }
}

}  // namespace Common::Registry

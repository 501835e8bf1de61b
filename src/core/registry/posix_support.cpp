#include "core/registry/posix_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/file/name_codec.h>

#include "core/file/posix/posix_file.h"

namespace Common::Registry {
namespace {

namespace Errors = Corvalux::Errors;

constexpr auto kSameOwner = static_cast<uid_t>(-1);

/// Writers take their turns under the key file's lock, so a name that is taken again whenever it has been cleared is
/// somebody's attack, and the write-back is better given up.
constexpr int kCreationAttempts = 3;

/// Empty for a directory that has no path.
std::string NativePath(i_dir& directory, const std::u16string& name) {
    const char16_t* path = directory.GetFullPath();
    return path != nullptr ? UnicodeToNative((path + name).c_str()) : std::string();
}

/// 0x40014 while somebody holds the file at `path` locked, as another writer's creation of it does.
Error RefuseWhileHeld(const std::string& path) {
    std::unique_ptr<rio_file> standing;
    // Opened only to ask for its lock: a link is not followed, and a pipe is not waited for.
    if (posix_file::Open(standing, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, true, 0)) {
        return Success;
    }
    standing->LockShared(0, 0, false);
    const Error error = standing->TakeError();
    if (!error || error.Code() == Errors::OperationNotSupported.code) {
        return Success;
    }
    return Errors::FileAccessDenied(Here("Create")).WithCause(error);
}

}  // namespace

bool HasLostName(file_object& file, i_dir& directory, const std::u16string& name) {
    const auto* posix = dynamic_cast<const posix_base_file*>(&file);
    const std::string path = NativePath(directory, name);
    struct stat64 opened = {};
    if (posix == nullptr || path.empty() || fstat64(posix->Descriptor(), &opened) != 0) {
        return false;
    }
    struct stat64 named = {};
    if (stat64(path.c_str(), &named) != 0) {
        return errno == ENOENT;
    }
    // No new file can have the number of one that is still open.
    return named.st_dev != opened.st_dev || named.st_ino != opened.st_ino;
}

Error CreateNewFile(rio_dir& directory, const std::u16string& name, std::uint32_t mode,
                    std::unique_ptr<rio_file>& file) {
    const std::string path = NativePath(directory, name);
    if (path.empty()) {
        const AccessRights rights{.mode = mode};
        std::unique_ptr<rio_file> created = directory.Create(name.c_str(), false, &rights);
        if (Error error = directory.TakeError()) {
            return error;
        }
        file = std::move(created);
        return Success;
    }
    for (int attempt = 1;; ++attempt) {
        // In a folder that others may write, a link or a file of theirs can be put at the name at any moment. With
        // O_EXCL the kernel refuses both, a link that leads nowhere included.
        const Error error = posix_file::Open(file, path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, false, mode);
        if (error.Code() == Errors::FileOpenFailed.code) {
            return Errors::FileCreateFailed(Here("Create")).WithCause(error);
        }
        if (error.Code() != Errors::FileExists.code || attempt == kCreationAttempts) {
            return error;
        }
        if (Error held = RefuseWhileHeld(path)) {
            return held;
        }
        // Removing a name never follows it.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            return error;
        }
    }
}

void CopyOwnerAndMode(i_dir& directory, const std::u16string& name, file_object& file) {
    const auto* posix = dynamic_cast<const posix_base_file*>(&file);
    struct stat64 model = {};
    if (posix == nullptr || stat64(NativePath(directory, name).c_str(), &model) != 0) {
        return;
    }
    // Only root can give a file away, but any member of the group can keep the group.
    const int descriptor = posix->Descriptor();
    [[maybe_unused]] const bool groupKept =
        fchown(descriptor, model.st_uid, model.st_gid) == 0 || fchown(descriptor, kSameOwner, model.st_gid) == 0;
    fchmod(descriptor, model.st_mode & ACCESSPERMS);
}

void SyncDirectory(i_dir& directory) {
    std::unique_ptr<rio_file> opened;
    if (!posix_file::Open(opened, NativePath(directory, u""), O_RDONLY | O_DIRECTORY, true, 0)) {
        opened->Flush();
    }
}

}  // namespace Common::Registry

#include "core/registry/posix_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <corvalux/core/file/name_codec.h>

#include "core/file/posix/posix_file.h"

namespace Common::Registry {
namespace {

constexpr auto kSameOwner = static_cast<uid_t>(-1);

/// Empty for a directory that has no path.
std::string NativePath(i_dir& directory, const std::u16string& name) {
    const char16_t* path = directory.GetFullPath();
    return path != nullptr ? UnicodeToNative((path + name).c_str()) : std::string();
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

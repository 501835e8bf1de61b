// The requests that a directory answers: the size of its drive, and the control records.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <cerrno>

#include <corvalux/core/file/backup.h>

#include "base/module_path.h"
#include "core/file/posix/descriptor_path.h"
#include "core/file/posix/file_system_types.h"
#include "core/file/posix/file_times.h"
#include "core/file/posix/posix_backup.h"
#include "core/file/posix/posix_dir.h"
#include "core/file/posix/posix_error.h"
#include "core/file/posix/posix_restore.h"

namespace Errors = Corvalux::Errors;

void posix_dir::GetDriveSize(std::uint64_t* total, std::uint64_t* free, std::uint64_t* available) {
    *total = *free = *available = 0;
    struct statfs64 status = {};
    const int folder = folder_->Descriptor();
    if (folder < 0 || fstatfs64(folder, &status) != 0) {
        return SetError(ReportPosixError(Errors::FileReadFailed, Common::Here(), path_.c_str()));
    }
    const auto blockSize = static_cast<std::uint64_t>(status.f_bsize);
    if (blockSize == 0) {
        return SetError(PathError(Errors::FileReadFailed, Common::Here(), path_.c_str()));
    }
    ClearError();
    *total = status.f_blocks * blockSize;
    *free = status.f_bfree * blockSize;
    *available = status.f_bavail * blockSize;
}

void posix_dir::IOCTL(void* request) {
    switch (ControlCodeOf(request)) {
    case GetSystemPathRequest::kCode:
        return GetSystemPath(*static_cast<GetSystemPathRequest*>(request));
    case SetEntryTimesRequest::kCode:
        return SetEntryTimes(*static_cast<SetEntryTimesRequest*>(request));
    case GetFileSystemTypeRequest::kCode:
        return GetFileSystemType(*static_cast<GetFileSystemTypeRequest*>(request));
    case BackupRequest::kCode: {
        const auto& backup = *static_cast<BackupRequest*>(request);
        return SetError(PosixBackupFile(*this, backup.entry, backup.options));
    }
    case RestoreRequest::kCode: {
        const auto& restore = *static_cast<RestoreRequest*>(request);
        return SetError(PosixRestoreFile(*this, restore.name, restore.options));
    }
    default:
        return rio_dir::IOCTL(request);
    }
}

void posix_dir::GetSystemPath(GetSystemPathRequest& request) {
    struct stat64 status = {};
    // With a final '/', a file in the way counts as missing.
    for (std::string path = path_; stat64((path + '/').c_str(), &status) != 0; Common::NormalizePath(path, "..")) {
        if ((errno != ENOENT && errno != ENOTDIR) || path.size() <= 1) {
            return SetError(Errors::OperationNotSupported(Common::Here("IOCTL")));
        }
    }
    ClearError();
    request.fullPath = GetFullPath();
    request.deviceMajor = major(status.st_dev);
    request.deviceMinor = minor(status.st_dev);
}

void posix_dir::SetEntryTimes(const SetEntryTimesRequest& request) {
    std::string path;
    const Common::UniqueFd entry = OpenChangeable(request.name, path, Common::Here("IOCTL"));
    if (entry && utimensat(AT_FDCWD, DescriptorPath(entry.Get()).c_str(), ToTimespecs(request.times).data(), 0) != 0) {
        SetError(Errors::FileWriteFailed(Common::Here("IOCTL")));
    }
}

void posix_dir::GetFileSystemType(GetFileSystemTypeRequest& request) {
    const std::string path = Prefix();
    struct statfs64 status = {};
    const int folder = folder_->Descriptor();
    if (folder < 0 || fstatfs64(folder, &status) != 0) {
        return SetError(ReportPosixError(Errors::OperationNotSupported, Common::Here("IOCTL"), path.c_str()));
    }
    char16_t* out = request.name;
    for (const char* in = GetFileSystemTypeName(static_cast<std::uint32_t>(status.f_type)); *in != '\0'; ++in) {
        *out++ = static_cast<char16_t>(std::toupper(*in));
    }
    *out = u'\0';
}

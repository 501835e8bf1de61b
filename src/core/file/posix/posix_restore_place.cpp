#include "core/file/posix/posix_restore_place.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <corvalux/core/file/name_codec.h>

#include "core/file/posix/descriptor_path.h"
#include "core/file/posix/entry_types.h"
#include "core/file/posix/file_times.h"
#include "core/file/posix/posix_error.h"
#include "core/file/posix/posix_file.h"

namespace Errors = Corvalux::Errors;

namespace {

constexpr mode_t kOwnerOnly = 0600;
constexpr mode_t kDefaultDirectoryMode = 0755;

/// The folders on the way and the entry's own name, which is "." for the last folder itself. Nothing for a name that
/// could lead out.
std::optional<std::pair<std::vector<std::string>, std::string>> SplitName(const std::string& name) {
    if (name.empty() || name.front() == '/') {
        return std::nullopt;
    }
    std::vector<std::string> folders;
    std::string last;
    for (std::size_t start = 0, end = 0; start <= name.size(); start = end + 1) {
        end = std::min(name.find('/', start), name.size());
        last = name.substr(start, end - start);
        if (last == "..") {
            return std::nullopt;
        }
        if (!last.empty() && last != ".") {
            folders.push_back(last);
        }
    }
    // "a/." is the folder a, which must not be reached through a link any more than "a/b".
    if (folders.empty() || last == ".") {
        return std::pair(std::move(folders), std::string("."));
    }
    std::string leaf = std::move(folders.back());
    folders.pop_back();
    return std::pair(std::move(folders), std::move(leaf));
}

}  // namespace

Common::Error PosixRestorePlace::Open() {
    const std::string native = UnicodeToNative(name_.c_str());
    // A failed conversion gives the empty name, which would stand for the folder itself.
    auto split = native.empty() ? std::nullopt : SplitName(native);
    if (!split) {
        return Errors::FileOpenFailed(Common::Here("CheckName"));
    }
    path_ = (folder_.size() > 1 ? folder_ + '/' : folder_) + native;
    leaf_ = std::move(split->second);

    parent_.Reset(open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent_) {
        return ReportPosixError(Errors::FileOpenFailed, Common::Here("CheckName"), folder_.c_str());
    }
    for (const std::string& folder : split->first) {
        // With O_DIRECTORY, O_NOFOLLOW refuses a link even for a descriptor that only names its file.
        Common::UniqueFd next(openat(parent_.Get(), folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            return ReportPosixError(Errors::FileOpenFailed, Common::Here("CheckName"), path_.c_str());
        }
        parent_ = std::move(next);
    }
    return Common::Success;
}

Common::Error PosixRestorePlace::MakeFile(std::unique_ptr<ro_file>& file, std::optional<std::uint32_t>& formerMode) {
    int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    Common::UniqueFd descriptor(openat(parent_.Get(), leaf_.c_str(), flags, kOwnerOnly));
    bool existed = !descriptor && errno == EEXIST;
    if (existed) {
        // Only a regular file is opened: a link would lead elsewhere, and a device would have its driver act.
        const std::optional<struct stat> existing = Find();
        if (!existing || !S_ISREG(existing->st_mode)) {
            return PathError(Errors::FileExists, Common::Here("MayCreate"), path_.c_str());
        }
        if (existing->st_nlink > 1) {
            // Another name of the file may lie outside the folder, put here by whoever may write it: that file is
            // not ours to fill or to give an owner and a mode. Only this name is replaced, by a file of our own.
            if (unlinkat(parent_.Get(), leaf_.c_str(), 0) != 0) {
                return ReportPosixError(Errors::FileCreateFailed, Common::Here("Create"), path_.c_str());
            }
            descriptor.Reset(openat(parent_.Get(), leaf_.c_str(), flags, kOwnerOnly));
            existed = false;
        } else {
            // Truncated once it is locked, and found to be a regular file still.
            flags = O_RDWR | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
            descriptor.Reset(openat(parent_.Get(), leaf_.c_str(), flags & ~O_TRUNC));
        }
    }
    if (!descriptor) {
        return errno == ELOOP ? PathError(Errors::FileExists, Common::Here("MayCreate"), path_.c_str())
                              : ReportPosixError(Errors::FileCreateFailed, Common::Here("Create"), path_.c_str());
    }
    struct stat status = {};
    if (fstat(descriptor.Get(), &status) != 0) {
        return ReportPosixError(Errors::FileReadFailed, Common::Here("Create"), path_.c_str());
    }
    // A second name may have been made between the look and the open.
    if (!S_ISREG(status.st_mode) || (existed && status.st_nlink != 1)) {
        return PathError(Errors::FileExists, Common::Here("MayCreate"), path_.c_str());
    }
    entry_.Reset(fcntl(descriptor.Get(), F_DUPFD_CLOEXEC, 0));
    if (!entry_) {
        return ReportPosixError(Errors::FileOpenFailed, Common::Here("Create"), path_.c_str());
    }
    type_ = S_IFREG;
    device_ = status.st_dev;
    inode_ = status.st_ino;

    std::unique_ptr<rio_file> opened;
    if (Common::Error error = posix_file::Adopt(opened, descriptor.Release(), path_, flags, false)) {
        return error;
    }
    if (existed) {
        formerMode = status.st_mode & ALLPERMS;
        // This fails for a file that we may write but do not own. Its mode is then its owner's business.
        fchmod(entry_.Get(), kOwnerOnly);
    }
    file = std::move(opened);
    return Common::Success;
}

Common::Error PosixRestorePlace::MakeNode(EntryType kind, const DeviceNumbers& device) {
    const std::optional<mode_t> bits = NodeBitsOf(kind);
    if (!bits) {
        return PathError(Errors::FileCreateFailed, Common::Here("CreateDeviceNode"), path_.c_str());
    }
    if (mknodat(parent_.Get(), leaf_.c_str(), *bits | kOwnerOnly, makedev(device.major, device.minor)) != 0) {
        return ReportPosixError(Errors::FileCreateFailed, Common::Here("CreateDeviceNode"), path_.c_str());
    }
    return Hold(*bits);
}

Common::Error PosixRestorePlace::MakeDirectory() {
    if (mkdirat(parent_.Get(), leaf_.c_str(), kDefaultDirectoryMode) != 0 && errno != EEXIST) {
        return ReportPosixError(Errors::FileCreateFailed, Common::Here("CreateDir"), path_.c_str());
    }
    return Hold(S_IFDIR);
}

Common::Error PosixRestorePlace::MakeSymLink(const std::u16string& text) {
    const std::string target = UnicodeToNative(text.c_str());
    if (target.empty() && !text.empty()) {
        return Errors::FileOpenFailed(Common::Here("CreateSymLink"));
    }
    if (symlinkat(target.c_str(), parent_.Get(), leaf_.c_str()) != 0) {
        const Errors::Entry& kind = errno == EOPNOTSUPP ? Errors::SymbolicLinksNotSupported : Errors::FileCreateFailed;
        return ReportPosixError(kind, Common::Here("CreateSymLink"), path_.c_str(), target.c_str());
    }
    return Hold(S_IFLNK);
}

Common::Error PosixRestorePlace::Hold(mode_t type) {
    Common::UniqueFd entry(openat(parent_.Get(), leaf_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status = {};
    if (!entry || fstat(entry.Get(), &status) != 0) {
        return ReportPosixError(Errors::FileOpenFailed, Common::Here("MayCreate"), path_.c_str());
    }
    // Another account may have put something else there meanwhile, such as a second name of a file outside.
    if ((status.st_mode & S_IFMT) != type || (!S_ISDIR(type) && status.st_nlink != 1)) {
        return PathError(Errors::FileExists, Common::Here("MayCreate"), path_.c_str());
    }
    entry_ = std::move(entry);
    type_ = type;
    device_ = status.st_dev;
    inode_ = status.st_ino;
    return Common::Success;
}

Common::Error PosixRestorePlace::SetTimes(const EntryTimes& times) {
    if (S_ISLNK(type_)) {
        return PathError(Errors::OperationNotSupported, Common::Here("IOCTL"), path_.c_str());
    }
    if (utimensat(AT_FDCWD, DescriptorPath(entry_.Get()).c_str(), ToTimespecs(times).data(), 0) != 0) {
        return Errors::FileWriteFailed(Common::Here("IOCTL"));
    }
    return Common::Success;
}

Common::Error PosixRestorePlace::SetOwner(std::uint32_t owner, std::uint32_t group) {
    if (fchownat(entry_.Get(), "", owner, group, AT_EMPTY_PATH) != 0) {
        return ReportPosixError(Errors::FileAccessDenied, Common::Here("SetUnixOwner"), path_.c_str());
    }
    return Common::Success;
}

Common::Error PosixRestorePlace::SetMode(std::uint32_t mode) {
    // The mode of a link would land on its target.
    if (S_ISLNK(type_)) {
        return PathError(Errors::OperationNotSupported, Common::Here("SetUnixPermissions"), path_.c_str());
    }
    const int result = S_ISREG(type_) ? fchmod(entry_.Get(), mode) : chmod(DescriptorPath(entry_.Get()).c_str(), mode);
    if (result != 0) {
        return ReportPosixError(Errors::FileAccessDenied, Common::Here("SetUnixPermissions"), path_.c_str());
    }
    return Common::Success;
}

Common::Error PosixRestorePlace::CheckInPlace() {
    return IsInPlace() ? Common::Success : PathError(Errors::FileExists, Common::Here(), path_.c_str());
}

void PosixRestorePlace::Remove() {
    if (IsInPlace()) {
        unlinkat(parent_.Get(), leaf_.c_str(), 0);
    }
}

std::optional<struct stat> PosixRestorePlace::Find() const {
    struct stat status = {};
    if (fstatat(parent_.Get(), leaf_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return status;
}

bool PosixRestorePlace::IsInPlace() const {
    const std::optional<struct stat> status = entry_ ? Find() : std::nullopt;
    return status && status->st_dev == device_ && status->st_ino == inode_;
}

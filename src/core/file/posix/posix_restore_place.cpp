#include "core/file/posix/posix_restore_place.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <corvalux/base/random.h>
#include <corvalux/core/file/name_codec.h>

#include "base/file_step.h"
#include "base/opened_entry.h"
#include "core/file/posix/descriptor_path.h"
#include "core/file/posix/entry_types.h"
#include "core/file/posix/file_times.h"
#include "core/file/posix/posix_error.h"
#include "core/file/posix/posix_file.h"

namespace Errors = Corvalux::Errors;

namespace {

constexpr mode_t kOwnerOnly = 0600;
/// A name of our own that is taken each time is somebody's attack.
constexpr int kNamingAttempts = 8;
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

/// A name beside the entry's under which a file is written, unlikely to be anybody else's.
std::string WrittenName() {
    std::uint8_t bytes[8] = {};
    Common::GetRandomBytes(bytes, sizeof bytes);
    std::string name = ".restore-";
    for (const std::uint8_t byte : bytes) {
        constexpr char kDigits[] = "0123456789abcdef";
        name += kDigits[byte >> 4];
        name += kDigits[byte & 0xF];
    }
    return name;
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

    parent_.Reset(folderDescriptor_ < 0 ? -1 : openat(folderDescriptor_, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent_) {
        return ReportPosixError(Errors::FileOpenFailed, Common::Here("CheckName"), folder_.c_str());
    }
    for (const std::string& folder : split->first) {
        // With O_DIRECTORY, O_NOFOLLOW refuses a link even for a descriptor that only names its file.
        Common::BeforeFileStep(Common::FileStep::Walk, parent_.Get(), folder.c_str());
        Common::UniqueFd next(openat(parent_.Get(), folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            return ReportPosixError(Errors::FileOpenFailed, Common::Here("CheckName"), path_.c_str());
        }
        parent_ = std::move(next);
    }
    return Common::Success;
}

Common::Error PosixRestorePlace::MakeFile(std::unique_ptr<ro_file>& file, std::optional<std::uint32_t>& formerMode) {
    // Only a regular file is replaced: a link, a node or a directory at the name is somebody else's entry.
    if (const std::optional<struct stat> existing = Find(leaf_)) {
        if (!S_ISREG(existing->st_mode)) {
            return PathError(Errors::FileExists, Common::Here("MayCreate"), path_.c_str());
        }
        formerMode = existing->st_mode & ALLPERMS;
        replaces_ = true;
    }
    Common::OpenedEntry created;
    int error = EEXIST;
    for (int attempt = 0; attempt < kNamingAttempts && error == EEXIST; ++attempt) {
        writtenName_ = WrittenName();
        error = Common::CreateEntry(parent_.Get(), writtenName_.c_str(), kOwnerOnly, created);
    }
    if (error != 0) {
        errno = error;
        return ReportPosixError(Errors::FileCreateFailed, Common::Here("Create"), path_.c_str());
    }
    entry_.Reset(fcntl(created.descriptor.Get(), F_DUPFD_CLOEXEC, 0));
    if (!entry_) {
        Common::BeforeFileStep(Common::FileStep::Remove, parent_.Get(), writtenName_.c_str());
        unlinkat(parent_.Get(), writtenName_.c_str(), 0);
        return ReportPosixError(Errors::FileOpenFailed, Common::Here("Create"), path_.c_str());
    }
    stage_ = Stage::Written;
    type_ = S_IFREG;
    device_ = created.status.st_dev;
    inode_ = created.status.st_ino;

    std::unique_ptr<rio_file> opened;
    if (Common::Error error = posix_file::Adopt(opened, created.descriptor.Release(), path_, O_RDWR, false)) {
        return error;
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
    Common::BeforeFileStep(Common::FileStep::Create, parent_.Get(), leaf_.c_str());
    const bool made = mkdirat(parent_.Get(), leaf_.c_str(), kDefaultDirectoryMode) == 0;
    if (!made && errno != EEXIST) {
        return ReportPosixError(Errors::FileCreateFailed, Common::Here("CreateDir"), path_.c_str());
    }
    if (Common::Error error = Hold(S_IFDIR)) {
        return error;
    }
    if (!made) {
        struct stat status = {};
        if (fstat(entry_.Get(), &status) != 0) {
            return ReportPosixError(Errors::FileReadFailed, Common::Here("CreateDir"), path_.c_str());
        }
        existingOwner_ = status.st_uid;
    }
    return Common::Success;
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
    Common::BeforeFileStep(Common::FileStep::Open, parent_.Get(), leaf_.c_str());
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
    stage_ = Stage::Placed;
    type_ = type;
    device_ = status.st_dev;
    inode_ = status.st_ino;
    return Common::Success;
}

bool PosixRestorePlace::IsForeign() const {
    const uid_t owner = streamOwner_.value_or(geteuid());
    return existingOwner_ && *existingOwner_ != 0 && *existingOwner_ != owner;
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
    // Giving another account's directory the stream's owner and mode would hand its contents to whoever made it.
    streamOwner_ = owner;
    if (IsForeign()) {
        return PathError(Errors::FileAccessDenied, Common::Here("SetUnixOwner"), path_.c_str());
    }
    if (fchownat(entry_.Get(), "", owner, group, AT_EMPTY_PATH) != 0) {
        return ReportPosixError(Errors::FileAccessDenied, Common::Here("SetUnixOwner"), path_.c_str());
    }
    return Common::Success;
}

Common::Error PosixRestorePlace::SetMode(std::uint32_t mode) {
    if (IsForeign()) {
        return PathError(Errors::FileAccessDenied, Common::Here("SetUnixPermissions"), path_.c_str());
    }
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
    // Whatever the caller's answer about rights, another account's directory is not made ours.
    if (IsForeign()) {
        return PathError(Errors::FileAccessDenied, Common::Here("CreateDir"), path_.c_str());
    }
    if (stage_ == Stage::Written) {
        if (Common::Error error = PutInPlace()) {
            return error;
        }
    }
    return IsInPlace() ? Common::Success : PathError(Errors::FileExists, Common::Here(), path_.c_str());
}

Common::Error PosixRestorePlace::PutInPlace() {
    // The file that stood at the name is replaced in one step. Where none stood, whatever has come there since is not.
    const unsigned int flags = replaces_ ? 0 : RENAME_NOREPLACE;
    Common::BeforeFileStep(Common::FileStep::Rename, parent_.Get(), writtenName_.c_str());
    if (renameat2(parent_.Get(), writtenName_.c_str(), parent_.Get(), leaf_.c_str(), flags) != 0) {
        return ReportPosixError(Errors::FileExists, Common::Here(), path_.c_str());
    }
    stage_ = Stage::Placed;
    return Common::Success;
}

void PosixRestorePlace::Remove() {
    const std::string& name = stage_ == Stage::Written ? writtenName_ : leaf_;
    if (stage_ != Stage::Empty && IsInPlaceAs(name)) {
        Common::BeforeFileStep(Common::FileStep::Remove, parent_.Get(), name.c_str());
        unlinkat(parent_.Get(), name.c_str(), 0);
    }
}

std::optional<struct stat> PosixRestorePlace::Find(const std::string& name) const {
    struct stat status = {};
    if (fstatat(parent_.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return status;
}

bool PosixRestorePlace::IsInPlace() const {
    return stage_ == Stage::Placed && IsInPlaceAs(leaf_);
}

bool PosixRestorePlace::IsInPlaceAs(const std::string& name) const {
    const std::optional<struct stat> status = entry_ ? Find(name) : std::nullopt;
    return status && status->st_dev == device_ && status->st_ino == inode_;
}

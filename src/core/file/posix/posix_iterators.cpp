#include "core/file/posix/posix_iterators.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

#include <corvalux/core/file/name_codec.h>

#include "base/file_step.h"
#include "core/file/posix/entry_types.h"
#include "core/file/posix/file_times.h"
#include "core/file/posix/posix_error.h"
#include "core/file/posix/the_identifier.h"

namespace Errors = Corvalux::Errors;

namespace {

std::u16string ReadLink(int folder, const std::string& name) {
    char target[PATH_MAX] = {};
    return readlinkat(folder, name.c_str(), target, sizeof target - 1) > 0 ? NativeToUnicode(target) : std::u16string();
}

bool IsDotEntry(std::string_view name) {
    return name == "." || name == "..";
}

std::string LastComponent(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    return name.empty() ? "/" : name;
}

}  // namespace

std::unique_ptr<file_identifier> stat_iterator::GetIdentifier() {
    const char* nativeName = GetNativeName();
    return nativeName != nullptr ? std::make_unique<the_identifier>(nativeName) : nullptr;
}

const char16_t* stat_iterator::GetName() {
    if (const char* nativeName = GetNativeName(); nativeName != nullptr && entry_.name.empty()) {
        entry_.name = NativeToUnicode(nativeName);
    }
    return entry_.name.c_str();
}

bool stat_iterator::IsHidden() {
    const char* nativeName = GetNativeName();
    return HasError() || nativeName == nullptr || nativeName[0] == '.';
}

std::uint64_t stat_iterator::GetEntrySize() {
    const auto* status = Status();
    return status != nullptr ? static_cast<std::uint64_t>(status->st_size) : 0;
}

std::uint64_t stat_iterator::GetAllocatedSize() {
    if (!entry_.allocatedSize) {
        if (const auto* status = Status()) {
            entry_.allocatedSize = static_cast<std::uint64_t>(status->st_blocks) * S_BLKSIZE;
        }
    }
    return HasError() ? 0 : entry_.allocatedSize.value_or(0);
}

EntryType stat_iterator::GetType() {
    const auto* status = Status();
    return EntryTypeOf(status != nullptr ? status->st_mode : 0).value_or(EntryType::File);
}

std::uint64_t stat_iterator::GetModificationTime() {
    const auto* status = Status();
    return status != nullptr ? ToMilliseconds(status->st_mtim) : 0;
}

std::uint64_t stat_iterator::GetChangeTime() {
    const auto* status = Status();
    return status != nullptr ? ToMilliseconds(status->st_ctim) : 0;
}

std::uint64_t stat_iterator::GetAccessTime() {
    const auto* status = Status();
    return status != nullptr ? ToMilliseconds(status->st_atim) : 0;
}

std::uint32_t stat_iterator::GetUnixMode() {
    const auto* status = Status();
    return status != nullptr ? status->st_mode : kAttributeNotAvailable;
}

std::uint32_t stat_iterator::GetUnixOwner() {
    const auto* status = Status();
    return status != nullptr ? status->st_uid : kAttributeNotAvailable;
}

std::uint32_t stat_iterator::GetUnixGroup() {
    const auto* status = Status();
    return status != nullptr ? status->st_gid : kAttributeNotAvailable;
}

std::uint32_t stat_iterator::GetLinkCount() {
    const auto* status = Status();
    return status != nullptr ? static_cast<std::uint32_t>(status->st_nlink) : 1;
}

std::uint32_t stat_iterator::GetDeviceMajor() {
    const auto* status = Status();
    return status != nullptr ? major(status->st_rdev) : 0;
}

std::uint32_t stat_iterator::GetDeviceMinor() {
    const auto* status = Status();
    return status != nullptr ? minor(status->st_rdev) : 0;
}

std::uint64_t stat_iterator::GetInode() {
    const auto* status = Status();
    return status != nullptr ? status->st_ino : 0;
}

const char16_t* stat_iterator::GetSymLinkTarget() {
    const auto* status = Status();
    if (status == nullptr || !S_ISLNK(status->st_mode)) {
        return nullptr;
    }
    if (!entry_.linkTarget) {
        entry_.linkTarget = ReadLink(entry_.linkFolder, entry_.linkName);
    }
    return entry_.linkTarget->empty() ? nullptr : entry_.linkTarget->c_str();
}

void stat_iterator::DoStat(int folder, const char* name, const std::string& path) {
    Common::BeforeFileStep(Common::FileStep::Look, folder, name);
    if (fstatat64(folder, name, &entry_.status.emplace(), AT_SYMLINK_NOFOLLOW) != 0) {
        SetError(ReportPosixError(Errors::FileReadFailed, Common::Here(), path.c_str()));
        entry_.status.reset();
    } else if (S_ISLNK(entry_.status->st_mode)) {
        entry_.linkFolder = folder;
        entry_.linkName = name;
        entry_.linkTarget.reset();
    }
}

void stat_iterator::SetStatus(const struct stat64& status, int folder, const char* name) {
    entry_.status = status;
    entry_.linkFolder = folder;
    entry_.linkName = name;
    entry_.linkTarget.reset();
}

const struct stat64* stat_iterator::Status() {
    if (!HasError()) {
        StatFile();
    }
    return HasError() ? nullptr : &*entry_.status;
}

entry_iterator::entry_iterator(std::string prefix, Handle handle)
    : prefix_(std::move(prefix)), handle_(std::move(handle)) {
    Next();
}

void entry_iterator::Next() {
    if (HasError()) {
        return;
    }
    ForgetEntry();
    do {
        errno = 0;  // Only errno, which becomes the error's cause, tells the end from a failure.
        current_ = readdir64(handle_.get());
    } while (current_ != nullptr && IsDotEntry(current_->d_name));
    if (current_ == nullptr) {
        SetError(ReportPosixError(Errors::EndOfFile, Common::Here(), prefix_.c_str()));
    }
}

EntryType entry_iterator::GetType() {
    // Most file systems give the type with the name, which saves a system call.
    if (!HasError() && current_ != nullptr && !HasStatus()) {
        if (const std::optional<EntryType> type = EntryTypeOf(DTTOIF(current_->d_type))) {
            return *type;
        }
    }
    return stat_iterator::GetType();
}

const char* entry_iterator::GetNativeName() const {
    return current_ != nullptr ? current_->d_name : nullptr;
}

void entry_iterator::StatFile() {
    if (current_ == nullptr) {
        SetError(Errors::FileReadFailed(Common::Here()));
        return;
    }
    DoStat(dirfd(handle_.get()), current_->d_name, prefix_ + current_->d_name);
}

self_iterator::self_iterator(Common::EntryPlace place, const std::string& path)
    : place_(std::move(place)), name_(LastComponent(path)) {
    DoStat(place_.folder.Get(), place_.name.c_str(), path);
}

opened_iterator::opened_iterator(Common::UniqueFd entry, std::string name, const struct stat64& status)
    : entry_(std::move(entry)), name_(std::move(name)) {
    // With an empty name, the call reads the link that the descriptor holds.
    SetStatus(status, entry_.Get(), "");
}

void opened_iterator::Next() {
    if (!HasError()) {
        SetError(Errors::OperationNotSupported(Common::Here()));
    }
}

void self_iterator::Next() {
    if (!HasError()) {
        SetError(Errors::OperationNotSupported(Common::Here()));
    }
}

void self_iterator::StatFile() {
    if (!HasStatus()) {
        SetError(Errors::OperationNotSupported(Common::Here()));
    }
}

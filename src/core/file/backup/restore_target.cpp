#include "core/file/backup/restore_target.h"

#include <algorithm>

#include <corvalux/base/safe_assert.h>
#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/file/control_requests.h>

namespace RestoreHelpers {
namespace {

namespace Errors = Corvalux::Errors;

constexpr std::uint32_t kOwnerOnly = 0600;
constexpr std::uint32_t kAccessBits = 0777;
constexpr std::uint32_t kPermissionBits = 07777;
constexpr std::uint32_t kSetIdBits = 06000;

}  // namespace

RestoreTarget::RestoreTarget(rio_dir& directory, const char16_t* name)
    : directory_(directory), name_(name != nullptr ? name : u"") {}

RestoreTarget::~RestoreTarget() {
    file_.reset();
    if (!kept_ && kind_ && kind_ != EntryType::Directory) {
        directory_.Remove(name_.c_str());
    }
}

Common::Error RestoreTarget::CheckName() {
    bool refused = name_.empty() || name_.front() == u'/';
    // Below a missing ancestor there is nothing to find, and looking would cost a long name its square in time.
    bool exists = true;
    for (std::size_t start = 0, end = 0; !refused && start < name_.size(); start = end + 1) {
        end = std::min(name_.find(u'/', start), name_.size());
        const std::u16string component = name_.substr(start, end - start);
        if (component == u"..") {
            refused = true;
        } else if (exists && end < name_.size() && !component.empty() && component != u".") {
            // An earlier stream may have planted a link for this one to go through.
            const auto ancestor = Find(name_.substr(0, end));
            exists = ancestor != nullptr;
            refused = exists && ancestor->GetType() == EntryType::SymLink;
        }
    }
    return refused ? Errors::FileOpenFailed(Common::Here()) : Common::Success;
}

std::u16string RestoreTarget::FullPath() const {
    const char16_t* prefix = directory_.GetFullPath();
    return prefix != nullptr ? prefix + name_ : name_;
}

template <typename Action>
Common::Error RestoreTarget::MayCreate(EntryType kind, Action create) {
    if (kind_) {
        return kind_ == kind ? Common::Success : Errors::FileCorrupted(Common::Here("MayCreate"));
    }
    Common::Error error = create();
    if (!error) {
        kind_ = kind;
    }
    return error;
}

Common::Error RestoreTarget::CreateFile() {
    return MayCreate(EntryType::File, [this] {
        const auto existing = Find(name_);
        // Opening a link or a device would send the data somewhere else.
        if (existing && !IsRegularFile(existing->GetType())) {
            return Errors::FileExists(Common::Here("MayCreate"));
        }
        const AccessRights rights{.mode = kOwnerOnly};
        file_ = directory_.Create(name_.c_str(), false, &rights);
        Common::Error error = directory_.TakeError();
        if ((file_ != nullptr) != !error) {
            Common::SafeAssert("(FileTarget != 0) == result");
        }
        if (existing && !error) {
            defaultMode_ = existing->GetUnixMode() & kAccessBits;
            // This fails for a file that we may write but do not own. Its mode is then its owner's business.
            directory_.SetUnixPermissions(name_.c_str(), kOwnerOnly);
            directory_.ClearError();
        }
        return error;
    });
}

Common::Error RestoreTarget::CreateNode(EntryType kind, const DeviceNumbers& device) {
    return MayCreate(kind, [&] {
        directory_.CreateDeviceNode(name_.c_str(), kind, kOwnerOnly, device.major, device.minor);
        return directory_.TakeError();
    });
}

Common::Error RestoreTarget::CreateDirectory() {
    return MayCreate(EntryType::Directory, [this] {
        directory_.CreateDir(name_.c_str(), nullptr);
        Common::Error error = directory_.TakeError();
        if (error.Code() != Errors::FileExists.code) {
            return error;
        }
        const auto existing = Find(name_);
        return existing && existing->GetType() == EntryType::Directory ? Common::Error() : error;
    });
}

Common::Error RestoreTarget::CreateSymLink(const std::u16string& text) {
    return MayCreate(EntryType::SymLink, [&] {
        directory_.CreateSymLink(name_.c_str(), text.c_str());
        return directory_.TakeError();
    });
}

Common::Error RestoreTarget::SetDosAttributes(std::uint32_t attributes) {
    directory_.SetDOSAttributes(name_.c_str(), attributes);
    return TakeErrorUnlessUnsupported();
}

Common::Error RestoreTarget::SetTimes(const TimeStamps& stamps) {
    const auto modification = static_cast<std::int64_t>(stamps.modification != 0 ? stamps.modification : stamps.second);
    const EntryTimes times{modification, static_cast<std::int64_t>(stamps.second), modification};
    if (file_) {
        SetFileTimesRequest request{{}, times};
        file_->IOCTL(&request);
        return file_->TakeError();
    }
    SetEntryTimesRequest request{{}, name_.c_str(), times};
    directory_.IOCTL(&request);
    return TakeErrorUnlessUnsupported();
}

Common::Error RestoreTarget::SetRights(const ItemHeader& header) {
    directory_.SetUnixOwner(name_.c_str(), header.owner, header.group);
    const bool hasItsOwner =
        !directory_.HasError() && header.owner != kAttributeNotAvailable && header.group != kAttributeNotAvailable;
    Common::Error ownerError = TakeErrorUnlessUnsupported();
    if (header.mode == kAttributeNotAvailable) {
        SetDefaultRights();
        return ownerError;
    }

    // Without its own owner, the entry would lend the rights of whoever restores it.
    directory_.SetUnixPermissions(name_.c_str(), header.mode & kPermissionBits & ~(hasItsOwner ? 0 : kSetIdBits));
    const Common::Error modeError = TakeErrorUnlessUnsupported();
    return ownerError ? ownerError : modeError;
}

void RestoreTarget::SetDefaultRights() {
    if (file_) {
        // The stream asked for no mode, so a file system that keeps none has not failed it.
        directory_.SetUnixPermissions(name_.c_str(), defaultMode_);
        directory_.ClearError();
    }
}

void RestoreTarget::SetEntryValue(std::uint32_t value) {
    if (file_) {
        SetFileValueRequest request{{}, value};
        file_->IOCTL(&request);
        file_->ClearError();
    } else {
        SetEntryValueRequest request{{}, name_.c_str(), value};
        directory_.IOCTL(&request);
        directory_.ClearError();
    }
}

std::unique_ptr<i_dir::iterator> RestoreTarget::Find(const std::u16string& name) {
    auto entry = directory_.GetIterator(name.c_str());
    directory_.ClearError();
    return entry;
}

Common::Error RestoreTarget::TakeErrorUnlessUnsupported() {
    const Common::Error error = directory_.TakeError();
    return error.Code() == Errors::OperationNotSupported.code ? Common::Success : error;
}

}  // namespace RestoreHelpers

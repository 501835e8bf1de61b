/*
 * Keeps the state of the one entry being restored and turns requests into calls on its place, its
 * open file or its directory. Each Create method goes through MayCreate, which records the kind in
 * kind_ once the entry exists. Later setters use file_ to tell a regular file from the rest. Keep
 * has to come last, as the destructor removes an entry that was not kept.
 */
#include "core/file/backup/restore_target.h"

#include <corvalux/base/safe_assert.h>
#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/file/control_requests.h>

namespace RestoreHelpers {
namespace {

namespace Errors = Corvalux::Errors;

constexpr std::uint32_t kAccessBits = 0777;
constexpr std::uint32_t kPermissionBits = 07777;
constexpr std::uint32_t kSetIdBits = 06000;

/// What an entry of this kind, or this file system, does not support is no failure.
Common::Error Tolerated(const Common::Error& error) {
    return error.Code() == Errors::OperationNotSupported.code ? Common::Success : error;
}

}  // namespace

RestoreTarget::RestoreTarget(rio_dir& directory, const char16_t* name, std::unique_ptr<RestorePlace> place)
    : directory_(directory), name_(name != nullptr ? name : u""), place_(std::move(place)) {}

RestoreTarget::~RestoreTarget() {
    // Closes the file before its entry is removed, since an open file can block its own removal on
    // some platforms.
    file_.reset();
    if (!kept_ && kind_ && kind_ != EntryType::Directory) {
        place_->Remove();
    }
}

Common::Error RestoreTarget::Keep() {
    // Without a kind nothing was created, and there is nothing to check.
    if (kind_) {
        if (Common::Error error = place_->CheckInPlace()) {
            return error;
        }
    }
    kept_ = true;
    return Common::Success;
}

std::u16string RestoreTarget::FullPath() const {
    const char16_t* prefix = directory_.GetFullPath();
    // The prefix is joined to the name as it stands; no separator is added.
    return prefix != nullptr ? prefix + name_ : name_;
}

template <typename Action>
Common::Error RestoreTarget::MayCreate(EntryType kind, Action create) {
    // After a directory bit has made a directory, an item header for a directory changes nothing,
    // while one for a file is an error.
    if (kind_) {
        return kind_ == kind ? Common::Success : Errors::FileCorrupted(Common::Here("MayCreate"));
    }
    Common::Error error = create();
    if (!error) {
        // Set only on success, so that after a failed create IsCreated stays false and the
        // destructor does not call Remove.
        kind_ = kind;
    }
    return error;
}

Common::Error RestoreTarget::CreateFile() {
    return MayCreate(EntryType::File, [this] {
        std::optional<std::uint32_t> formerMode;
        Common::Error error = place_->MakeFile(file_, formerMode);
        // The place has to deliver a file exactly when it reports no error.
        if ((file_ != nullptr) != !error) {
            Common::SafeAssert("(FileTarget != 0) == result");
        }
        if (formerMode) {
            // Keeps only the access bits for SetDefaultRights: a former 04755 becomes 0755.
            defaultMode_ = *formerMode & kAccessBits;
        }
        return error;
    });
}

Common::Error RestoreTarget::CreateNode(EntryType kind, const DeviceNumbers& device) {
    return MayCreate(kind, [&] { return place_->MakeNode(kind, device); });
}

Common::Error RestoreTarget::CreateDirectory() {
    return MayCreate(EntryType::Directory, [this] { return place_->MakeDirectory(); });
}

Common::Error RestoreTarget::CreateSymLink(const std::u16string& text) {
    return MayCreate(EntryType::SymLink, [&] { return place_->MakeSymLink(text); });
}

Common::Error RestoreTarget::SetDosAttributes(std::uint32_t attributes) {
    directory_.SetDOSAttributes(name_.c_str(), attributes);
    return Tolerated(directory_.TakeError());
}

Common::Error RestoreTarget::SetTimes(const TimeStamps& stamps) {
    // A missing modification time is replaced by the second stamp: 0 and 500 give 500 in all three
    // fields, while 900 and 0 give 900, 0 and 900.
    const auto modification = static_cast<std::int64_t>(stamps.modification != 0 ? stamps.modification : stamps.second);
    const EntryTimes times{modification, static_cast<std::int64_t>(stamps.second), modification};
    if (file_) {
        SetFileTimesRequest request{{}, times};
        file_->IOCTL(&request);
        return file_->TakeError();
    }
    return Tolerated(place_->SetTimes(times));
}

Common::Error RestoreTarget::SetRights(const ItemHeader& header) {
    // The owner goes before the mode, because on POSIX systems a change of owner can clear the
    // set-ID bits.
    const Common::Error ownerFailure = place_->SetOwner(header.owner, header.group);
    // Tests the raw result, since Tolerated would make an unsupported change of owner look like
    // success. If it failed, a mode of 04755 is set as 0755.
    const bool hasItsOwner =
        !ownerFailure && header.owner != kAttributeNotAvailable && header.group != kAttributeNotAvailable;
    Common::Error ownerError = Tolerated(ownerFailure);
    if (header.mode == kAttributeNotAvailable) {
        SetDefaultRights();
        return ownerError;
    }

    // Without its own owner, the entry would lend the rights of whoever restores it.
    const Common::Error modeError =
        Tolerated(place_->SetMode(header.mode & kPermissionBits & ~(hasItsOwner ? 0 : kSetIdBits)));
    return ownerError ? ownerError : modeError;
}

void RestoreTarget::SetDefaultRights() {
    // Other kinds keep the mode they were created with.
    if (file_) {
        // The stream asked for no mode, so a file system that keeps none has not failed it.
        place_->SetMode(defaultMode_);
    }
}

void RestoreTarget::SetEntryValue(std::uint32_t value) {
    if (file_) {
        SetFileValueRequest request{{}, value};
        file_->IOCTL(&request);
        // The value is optional: a failure is dropped here, so that a later TakeError on the same
        // object does not report it.
        file_->ClearError();
    } else {
        SetEntryValueRequest request{{}, name_.c_str(), value};
        directory_.IOCTL(&request);
        directory_.ClearError();
    }
}

}  // namespace RestoreHelpers

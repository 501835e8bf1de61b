#include "core/registry/file_accessor.h"

#include <corvalux/core/catalog/errors.h>

#include "core/registry/posix_support.h"

namespace Common::Registry {
namespace {

namespace Errors = Corvalux::Errors;

// The `locking` argument of the file layer.
constexpr bool kLockedByCaller = true;

constexpr std::uint32_t kNewKeyFileMode = 0644;
/// Somebody who opens the temporary file before it has the key file's mode could read it later.
constexpr std::uint32_t kOwnerOnlyMode = 0600;

Error TakeLockError(file_object& file) {
    const Error error = file.TakeError();
    return error.Code() == Errors::OperationNotSupported.code ? Success : error;
}

}  // namespace

CommonFileAccessor::CommonFileAccessor(std::unique_ptr<rio_dir> directory, std::u16string fileName)
    : directory_(std::move(directory)),
      fileName_(std::move(fileName)),
      temporaryName_(fileName_ + std::u16string(kTemporarySuffix)) {}

Error CommonFileAccessor::LockShared(std::unique_ptr<ri_file>& file) {
    // If a writer replaces the file while we wait, we read the one before, which is as good as having come earlier.
    std::unique_ptr<ri_file> opened = directory_->OpenRead(fileName_.c_str(), kLockedByCaller);
    if (Error error = directory_->TakeError()) {
        return error;
    }
    opened->LockShared(0, 1, true);
    if (Error error = TakeLockError(*opened)) {
        return error;
    }
    file = std::move(opened);
    return Success;
}

Error CommonFileAccessor::LockExclusive(std::unique_ptr<rio_file>& file) {
    // The writer for whom we wait puts a new file under the name, and our lock on the old one then excludes nobody.
    std::unique_ptr<rio_file> opened;
    do {
        opened.reset();
        if (Error error = OpenOrCreate(opened)) {
            return error;
        }
        opened->LockExclusive(0, 1, true);
        if (Error error = TakeLockError(*opened)) {
            return error;
        }
    } while (HasLostName(*opened, *directory_, fileName_));

    // A temporary file can now only be that of a writer who died. It may belong to another user, and while the kernel
    // is still closing that writer's files it is even locked.
    directory_->Remove(temporaryName_.c_str());
    directory_->ClearError();
    file = std::move(opened);
    return Success;
}

Error CommonFileAccessor::CreateTemp(std::unique_ptr<ro_file>& file) {
    // The key file's folder may be open to others. Only a file made here may be written and given the key file's owner.
    std::unique_ptr<rio_file> created;
    if (Error error = CreateNewFile(*directory_, temporaryName_, kOwnerOnlyMode, created)) {
        return error;
    }
    CopyOwnerAndMode(*directory_, fileName_, *created);
    file = std::move(created);
    return Success;
}

Error CommonFileAccessor::Commit() {
    return RenameTemp(fileName_);
}

Error CommonFileAccessor::CommitAsDamaged() {
    return RenameTemp(fileName_ + std::u16string(kDamagedSuffix));
}

Error CommonFileAccessor::Remove() {
    // Removing needs no right to the file itself, so it goes ahead even where the lock cannot be had.
    std::unique_ptr<rio_file> lockedFile;
    LockExclusive(lockedFile);
    directory_->Remove(fileName_.c_str());
    if (Error error = directory_->TakeError()) {
        return error;
    }
    SyncDirectory(*directory_);
    return Success;
}

Error CommonFileAccessor::OpenOrCreate(std::unique_ptr<rio_file>& file) {
    for (;;) {
        file = directory_->OpenReadWrite(fileName_.c_str(), kLockedByCaller);
        Error openError = directory_->TakeError();
        if (openError.Code() != Errors::FileNotFound.code) {
            return openError;
        }

        // Unlike Create, this leaves alone a file that another writer has just put there.
        directory_->CreateDeviceNode(fileName_.c_str(), EntryType::File, kNewKeyFileMode, 0, 0);
        if (Error error = directory_->TakeError(); error && error.Code() != Errors::FileExists.code) {
            return error;
        }

        // A link that leads nowhere can be neither opened nor created, however often we try.
        const auto entry = directory_->GetIterator(fileName_.c_str());
        directory_->ClearError();
        if (entry && entry->GetType() == EntryType::SymLink) {
            return openError;
        }
    }
}

Error CommonFileAccessor::RenameTemp(const std::u16string& name) {
    directory_->Rename(temporaryName_.c_str(), name.c_str());
    if (Error error = directory_->TakeError()) {
        return error;
    }
    SyncDirectory(*directory_);
    return Success;
}

}  // namespace Common::Registry

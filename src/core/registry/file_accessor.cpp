#include "core/registry/file_accessor.h"

#include <corvalux/base/text.h>
#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/file/memory_file.h>
#include <corvalux/platform/log.h>

namespace Common::Registry {
namespace {

namespace Errors = Corvalux::Errors;

constexpr std::uint32_t kNewKeyFileMode = 0644;
/// Somebody who opens the temporary file before it has the key file's mode could read it later.
constexpr std::uint32_t kOwnerOnlyMode = 0600;
/// A name that is cleared and taken again each time we make a file there is somebody's attack.
constexpr int kCreationAttempts = 3;

constexpr bool kShared = false;
constexpr bool kExclusive = true;

}  // namespace

CommonFileAccessor::CommonFileAccessor(std::unique_ptr<rio_dir> directory, std::u16string fileName,
                                       std::chrono::milliseconds lockWait)
    : directory_(std::move(directory)),
      fileName_(std::move(fileName)),
      temporaryName_(fileName_ + std::u16string(kTemporarySuffix)),
      lockWait_(lockWait) {}

std::u16string CommonFileAccessor::Path() const {
    const char16_t* folder = directory_->GetFullPath();
    return (folder != nullptr ? folder : u"") + fileName_;
}

void CommonFileAccessor::ReportNoKeyFile(const Error& error) const {
    Logging::LogWithTagFormat(Logging::Failure, Logging::kChannel,
                              "The registry key file '%s' is no regular file and counts as empty: %s", Logging::Here(),
                              Utf16ToUtf8(Path()).c_str(), Describe(error).c_str());
}

Error CommonFileAccessor::LockShared(std::unique_ptr<ri_file>& file) {
    // If a writer replaces the file while we wait, we read the one before, which is as good as having come earlier.
    std::unique_ptr<rio_file> opened;
    KeyFileKind kind = KeyFileKind::Missing;
    if (Error error = OpenKeyFile(*directory_, fileName_, false, opened, kind)) {
        if (kind == KeyFileKind::Other) {
            ReportNoKeyFile(error);
        }
        return error;
    }
    if (Error error = LockFirstByte(*opened, kShared, lockWait_)) {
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
        KeyFileKind kind = KeyFileKind::Missing;
        if (Error error = OpenOrCreate(opened, kind)) {
            if (kind != KeyFileKind::Other) {
                return error;
            }
            ReportNoKeyFile(error);
            keyFileStatus_.reset();
            file = MemoryFile::Create();
            return Success;
        }
        if (Error error = LockFirstByte(*opened, kExclusive, lockWait_)) {
            return error;
        }
    } while (HasLostName(*opened, *directory_, fileName_));
    keyFileStatus_ = StatusOf(*opened);

    // A temporary file can now only be that of a writer who died. It may belong to another user, and while the kernel
    // is still closing that writer's files it is even locked.
    directory_->Remove(temporaryName_.c_str());
    directory_->ClearError();
    file = std::move(opened);
    return Success;
}

Error CommonFileAccessor::CreateTemp(std::unique_ptr<ro_file>& file) {
    // The key file's folder may be open to others. Only a file made here may be written and given the key file's owner,
    // and only as the key file that we hold has them: the name may lead elsewhere by now.
    std::unique_ptr<rio_file> created;
    if (Error error = CreateNewFile(*directory_, temporaryName_, kOwnerOnlyMode, created)) {
        return error;
    }
    if (keyFileStatus_) {
        CopyOwnerAndMode(*keyFileStatus_, *created);
    } else {
        struct stat64 standIn = {};
        standIn.st_uid = static_cast<uid_t>(-1);
        standIn.st_gid = static_cast<gid_t>(-1);
        standIn.st_mode = kNewKeyFileMode;
        CopyOwnerAndMode(standIn, *created);
    }
    file = std::move(created);
    return Success;
}

void CommonFileAccessor::DiscardTemp() {
    directory_->Remove(temporaryName_.c_str());
    directory_->ClearError();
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

Error CommonFileAccessor::OpenOrCreate(std::unique_ptr<rio_file>& file, KeyFileKind& kind) {
    for (int attempt = 1;; ++attempt) {
        Error openError = OpenKeyFile(*directory_, fileName_, true, file, kind);
        if (kind != KeyFileKind::Missing || attempt == kCreationAttempts) {
            return openError;
        }
        // Unlike Create, this leaves alone a file that another writer has just put there.
        directory_->CreateDeviceNode(fileName_.c_str(), EntryType::File, kNewKeyFileMode, 0, 0);
        if (Error error = directory_->TakeError(); error && error.Code() != Errors::FileExists.code) {
            return error;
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

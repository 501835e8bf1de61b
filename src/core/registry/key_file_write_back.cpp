#include "core/registry/key_file_write_back.h"

#include <corvalux/base/text.h>
#include <corvalux/core/xml/writer.h>
#include <corvalux/platform/log.h>

#include "base/catch_error.h"
#include "core/registry/document.h"
#include "core/registry/key_file_contents.h"

namespace Common::Registry {

KeyFileWriteBack::KeyFileWriteBack(std::u16string name, std::unique_ptr<FileAccessor> accessor,
                                   std::unique_ptr<xml_tag> loaded, std::unique_ptr<xml_tag> current)
    : name_(std::move(name)),
      accessor_(std::move(accessor)),
      originalData_(std::move(loaded)),
      currentXmlData_(std::move(current)) {}

void KeyFileWriteBack::Run() {
    if (const Error error = CatchError(Here(), [this] { return WriteBack(); })) {
        Logging::LogWithTagFormat(
            Logging::Failure, Logging::kChannel, "Cannot write the registry key '%s' back to '%s': %s", Logging::Here(),
            Utf16ToUtf8(name_).c_str(), Utf16ToUtf8(accessor_->Path()).c_str(), Describe(error).c_str());
    }
}

Error KeyFileWriteBack::WriteBack() {
    // Without the lock and the present contents, whatever was written would destroy somebody's settings.
    std::unique_ptr<rio_file> lockedFile;
    if (Error error = accessor_->LockExclusive(lockedFile)) {
        return error;
    }
    const auto before = MemoryFile::Create();
    if (Error error = ReadAll(*lockedFile, *before)) {
        return error;
    }

    // An empty file is not damaged: a writer has made it, to have something to lock.
    const std::unique_ptr<xml_tag> onDisk = LoadDocument(*before);
    const bool isDamaged = !onDisk && before->GetSize() != 0;
    if (isDamaged) {
        if (Error error = WriteTemp(*before, &FileAccessor::CommitAsDamaged)) {
            return error;
        }
    }

    // Nobody has deleted what a damaged file no longer shows, so the loaded copy stands in for it.
    const std::unique_ptr<xml_tag> result = NewRegistryDocument(name_);
    MergeTags({originalData_.get(), currentXmlData_.get(), isDamaged ? originalData_.get() : onDisk.get()}, *result);

    const auto after = MemoryFile::Create();
    xml_save_document(result.get(), after.get(), kXmlIndent | kXmlByteOrderMark);
    return after->HasError() ? after->GetError() : WriteTemp(*after, &FileAccessor::Commit);
}

Error KeyFileWriteBack::WriteTemp(MemoryFile& contents, Error (FileAccessor::*commit)()) {
    // A full disk, a file system turned read-only or a failing device is the system's failure, not ours: an error, and
    // no assertion. Whatever the failure, the key file stays as it was and no temporary file stays behind.
    std::unique_ptr<ro_file> tmpFile;
    if (Error error = accessor_->CreateTemp(tmpFile)) {
        return error;
    }
    tmpFile->Write(contents.GetData(), contents.GetSize());
    tmpFile->Flush();
    Error error = tmpFile->TakeError();
    tmpFile.reset();
    if (!error) {
        error = (accessor_.get()->*commit)();
    }
    if (error) {
        accessor_->DiscardTemp();
    }
    return error;
}

}  // namespace Common::Registry

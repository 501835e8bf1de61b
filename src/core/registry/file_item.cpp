#include "core/registry/file_item.h"

#include <corvalux/base/safe_assert.h>
#include <corvalux/base/text.h>
#include <corvalux/core/xml/reader.h>
#include <corvalux/core/xml/writer.h>
#include <corvalux/platform/log.h>

#include "base/catch_error.h"
#include "core/registry/document.h"

namespace Common::Registry {
namespace {

constexpr std::size_t kCopyBlockSize = 16 * 1024;

/// Reading first and parsing afterwards tells a file that cannot be read from one that is damaged.
Error ReadAll(i_file& file, MemoryFile& contents) {
    char block[kCopyBlockSize];
    std::size_t done = 0;
    do {
        file.Read(block, sizeof block, &done);
        contents.Write(block, done);
    } while (done == sizeof block && !file.HasError() && !contents.HasError());
    return file.HasError() ? file.GetError() : contents.GetError();
}

/// Null if the contents do not parse.
std::unique_ptr<xml_tag> LoadDocument(MemoryFile& contents) {
    contents.Reset();
    std::unique_ptr<xml_tag> document = xml_load_document(&contents);
    contents.ClearError();
    return document;
}

}  // namespace

FileItem::FileItem(std::unique_ptr<FileAccessor> accessor, std::u16string name, Origin origin)
    : name_(std::move(name)), accessor_(std::move(accessor)) {
    Load();
    if (!currentXmlData_) {
        currentXmlData_ = NewRegistryDocument(name_);
        modified_ = origin == Origin::Created;
    }
    if (currentXmlData_->GetAttribute(kNameAttribute) != name_) {
        SafeAssert("CurrentXmlData->getString(ATTR_NAME, String()) == name");
    }
    root_ = std::make_unique<TagItem>(*currentXmlData_, modified_, 1);
}

FileItem::~FileItem() {
    if (!modified_ || deleted_) {
        return;
    }
    if (const Error error = CatchError(Here(), [this] { return WriteBack(); })) {
        Logging::LogWithTagFormat(
            Logging::Failure, Logging::kChannel, "Cannot write the registry key '%s' back to '%s': %s", Logging::Here(),
            Utf16ToUtf8(name_).c_str(), Utf16ToUtf8(accessor_->Path()).c_str(), Describe(error).c_str());
    }
}

void FileItem::Load() {
    const auto contents = MemoryFile::Create();
    if (std::unique_ptr<ri_file> file; accessor_->LockShared(file) || ReadAll(*file, *contents)) {
        return;
    }
    currentXmlData_ = LoadDocument(*contents);
    originalData_ = LoadDocument(*contents);
}

Error FileItem::WriteBack() {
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

Error FileItem::WriteTemp(MemoryFile& contents, Error (FileAccessor::*commit)()) {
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

#include "core/registry/file_item.h"

#include <corvalux/base/safe_assert.h>
#include <corvalux/base/text.h>
#include <corvalux/core/xml/reader.h>

#include "core/registry/document.h"
#include "core/registry/key_file_contents.h"
#include "core/registry/key_file_write_back.h"
#include "core/registry/write_backs.h"

namespace Common::Registry {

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
    // The items refer to the current document: they go first, and the documents go with the write-back.
    root_.reset();
    const std::u16string path = accessor_->Path();
    auto writeBack = std::make_shared<KeyFileWriteBack>(name_, std::move(accessor_), std::move(originalData_),
                                                        std::move(currentXmlData_));
    if (!WriteBacks::Defer(path, [writeBack] { writeBack->Run(); })) {
        writeBack->Run();
    }
}

void FileItem::Load() {
    // A write-back of this file that is put off or under way holds changes that the file does not show yet.
    WriteBacks::WaitFor(accessor_->Path());
    const auto contents = MemoryFile::Create();
    if (std::unique_ptr<ri_file> file; accessor_->LockShared(file) || ReadAll(*file, *contents)) {
        return;
    }
    currentXmlData_ = LoadDocument(*contents);
    originalData_ = LoadDocument(*contents);
}

}  // namespace Common::Registry

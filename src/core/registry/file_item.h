#pragma once

#include <memory>
#include <string>

#include <corvalux/core/file/memory_file.h>
#include <corvalux/core/xml/tag.h>

#include "core/registry/file_accessor.h"
#include "core/registry/item.h"
#include "core/registry/tag_item.h"

namespace Common::Registry {

/// A key that is stored as one key file. The constructor loads the file and the destructor writes the changes back,
/// once the thread has let go of the tree's lock where it can (see write_backs.h). The file is not locked in between.
class FileItem final : public Item {
public:
    /// A key that is being created is written even if nothing is put into it.
    enum class Origin { Listed, Created };

    /// A file that cannot be read or parsed gives an empty key.
    FileItem(std::unique_ptr<FileAccessor> accessor, std::u16string name, Origin origin);
    ~FileItem() override;

    std::unique_ptr<ItemIterator> CreateIterator() override { return root_->CreateIterator(); }

    Error CreateSubitem(Sort sort, const std::u16string& name, std::unique_ptr<Item>& item) override {
        return root_->CreateSubitem(sort, name, item);
    }

    bool IsUnwritten() const override { return modified_ && !originalData_; }
    void MarkDeleted() override { deleted_ = true; }

private:
    void Load();

    const std::u16string name_;
    /// Handed to the write-back when the item goes.
    std::unique_ptr<FileAccessor> accessor_;
    /// The document as it was loaded, or null.
    std::unique_ptr<xml_tag> originalData_;
    std::unique_ptr<xml_tag> currentXmlData_;
    std::unique_ptr<TagItem> root_;
    bool deleted_ = false;
    bool modified_ = false;
};

}  // namespace Common::Registry

#include "core/registry/dir_item.h"

#include <algorithm>
#include <climits>
#include <vector>

#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/file/name_codec.h>

#include "core/registry/file_item.h"

namespace Common::Registry {
namespace {

namespace Errors = Corvalux::Errors;

/// A '/' could lead out of the directory. Any other name that no file can have would fail only in the write-back, when
/// there is nobody left to tell.
bool SuitsKeyFile(const std::u16string& fileName) {
    static_assert(kDamagedSuffix.size() >= kTemporarySuffix.size());
    const std::string native = UnicodeToNative(fileName.c_str());
    return !native.empty() && native.find('/') == std::string::npos &&
           native.size() + kDamagedSuffix.size() <= NAME_MAX;
}

}  // namespace

/// Walks the names that the directory held when the walk began.
class CommonDirItem::Iterator final : public ItemIterator {
public:
    Iterator(CommonDirItem& owner, std::vector<std::u16string> fileNames)
        : owner_(owner), fileNames_(std::move(fileNames)) {}

    bool IsValid() const override { return index_ < fileNames_.size(); }

    void Next() override {
        do {
            ++index_;
        } while (IsValid() && IsEntryDeleted());
    }

    bool IsEntryDeleted() const override { return !Describe(); }
    std::u16string GetName() const override { return owner_.KeyNameOf(FileName()).value_or(FileName()); }

    Error OpenItem(std::unique_ptr<Item>& item) override {
        // A directory can take no settings, so the key of its name keeps them in a key file beside it.
        const auto entry = Describe();
        const bool isDirectory = entry && entry->GetType() == EntryType::Directory;
        item = std::make_unique<FileItem>(owner_.AccessorFor(isDirectory ? owner_.FileNameOf(GetName()) : FileName()),
                                          GetName(), FileItem::Origin::Listed);
        return Success;
    }

    Error Delete() override { return owner_.AccessorFor(FileName())->Remove(); }

private:
    const std::u16string& FileName() const { return fileNames_[index_]; }
    std::unique_ptr<i_dir::iterator> Describe() const { return owner_.directory_->GetIterator(FileName().c_str()); }

    CommonDirItem& owner_;
    const std::vector<std::u16string> fileNames_;
    std::size_t index_ = 0;
};

std::unique_ptr<ItemIterator> CommonDirItem::CreateIterator() {
    const auto entry = directory_->GetIterator();
    if (!entry) {
        return nullptr;
    }
    std::vector<std::u16string> fileNames;
    for (; !entry->HasError(); entry->Next()) {
        if (!IsCompanion(entry->GetName())) {
            fileNames.emplace_back(entry->GetName());
        }
    }
    std::stable_partition(fileNames.begin(), fileNames.end(),
                          [this](const std::u16string& fileName) { return KeyNameOf(fileName).has_value(); });
    return std::make_unique<Iterator>(*this, std::move(fileNames));
}

Error CommonDirItem::CreateSubitem(Sort sort, const std::u16string& name, std::unique_ptr<Item>& item) {
    const std::u16string fileName = FileNameOf(name);
    if (sort != Sort::Key || !SuitsKeyFile(fileName)) {
        return Errors::RegistryNotSupported(Here());
    }
    item = std::make_unique<FileItem>(AccessorFor(fileName), name, FileItem::Origin::Created);
    return Success;
}

std::optional<std::u16string> CommonDirItem::KeyNameOf(std::u16string_view fileName) const {
    const std::size_t affixes = prefix_.size() + suffix_.size();
    if (fileName.size() < affixes || !fileName.starts_with(prefix_) || !fileName.ends_with(suffix_)) {
        return std::nullopt;
    }
    return std::u16string(fileName.substr(prefix_.size(), fileName.size() - affixes));
}

// Somebody who opened a temporary file as a key would lock it, and so make its writer fail.
bool CommonDirItem::IsCompanion(std::u16string_view fileName) const {
    const auto hasAdded = [&](std::u16string_view suffix) {
        return fileName.ends_with(suffix) && KeyNameOf(fileName.substr(0, fileName.size() - suffix.size()));
    };
    return hasAdded(kTemporarySuffix) || hasAdded(kDamagedSuffix);
}

std::unique_ptr<FileAccessor> CommonDirItem::AccessorFor(const std::u16string& fileName) const {
    return std::make_unique<CommonFileAccessor>(directory_->OpenDir(u"."), fileName);
}

Error CommonDirItemFab::Create(const DirInitializer& initializer, std::unique_ptr<Item>& item) {
    std::unique_ptr<rio_dir> directory = root_ ? root_->OpenDir((u"./" + initializer.path).c_str()) : nullptr;
    if (!directory) {
        return Errors::RegistryCreateDirectoryFailed(Here());
    }
    if (const Error error = CreateDirectories(*directory)) {
        return Errors::RegistryCreateDirectoryFailed(Here()).WithCause(error);
    }
    item = std::make_unique<CommonDirItem>(std::move(directory), initializer.prefix, initializer.suffix);
    return Success;
}

}  // namespace Common::Registry

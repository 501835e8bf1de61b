#pragma once

#include <memory>
#include <optional>
#include <string>

#include <corvalux/core/file/dir.h>

#include "core/registry/file_accessor.h"
#include "core/registry/item.h"
#include "core/registry/standard_tree.h"

namespace Common::Registry {

/// A key whose subkeys are the files of one directory. It holds no values.
///
/// A file that lacks the prefix or the suffix is listed under its whole name, after the others, so that it never hides
/// a key file. The files that a write-back puts beside a key file are not listed.
class CommonDirItem final : public Item {
public:
    CommonDirItem(std::unique_ptr<rio_dir> directory, std::u16string prefix, std::u16string suffix)
        : directory_(std::move(directory)), prefix_(std::move(prefix)), suffix_(std::move(suffix)) {}

    std::unique_ptr<ItemIterator> CreateIterator() override;
    Error CreateSubitem(Sort sort, const std::u16string& name, std::unique_ptr<Item>& item) override;

private:
    class Iterator;

    std::u16string FileNameOf(const std::u16string& keyName) const { return prefix_ + keyName + suffix_; }
    /// Nothing for a file that is not named as a key file.
    std::optional<std::u16string> KeyNameOf(std::u16string_view fileName) const;
    bool IsCompanion(std::u16string_view fileName) const;
    std::unique_ptr<FileAccessor> AccessorFor(const std::u16string& fileName) const;

    const std::unique_ptr<rio_dir> directory_;
    const std::u16string prefix_;
    const std::u16string suffix_;
};

/// Makes the items of the standard tree's leaves.
class CommonDirItemFab : NonCopyable {
public:
    /// Every path is taken from `root`, even one that begins with '/'.
    explicit CommonDirItemFab(std::unique_ptr<rio_dir> root) : root_(std::move(root)) {}

    /// Creates the directory, with its ancestors, if it is missing.
    Error Create(const DirInitializer& initializer, std::unique_ptr<Item>& item);

private:
    const std::unique_ptr<rio_dir> root_;
};

}  // namespace Common::Registry

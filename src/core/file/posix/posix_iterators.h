#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include <corvalux/core/file/dir.h>

#include "base/c_handle.h"
#include "base/folder_walk.h"

/// Answers every question about the current entry from its lstat record.
class stat_iterator : public i_dir::iterator {
public:
    /// Null without a current entry.
    virtual const char* GetNativeName() const = 0;

    std::unique_ptr<file_identifier> GetIdentifier() override;
    const char16_t* GetName() override;
    bool IsHidden() override;

    std::uint64_t GetEntrySize() override;
    std::uint64_t GetAllocatedSize() override;
    EntryType GetType() override;
    std::uint64_t GetModificationTime() override;
    std::uint64_t GetChangeTime() override;
    std::uint64_t GetAccessTime() override;
    std::uint32_t GetUnixMode() override;
    std::uint32_t GetUnixOwner() override;
    std::uint32_t GetUnixGroup() override;
    std::uint32_t GetLinkCount() override;
    std::uint32_t GetDeviceMajor() override;
    std::uint32_t GetDeviceMinor() override;
    std::uint64_t GetInode() override;
    const char16_t* GetSymLinkTarget() override;

protected:
    /// Sees to it that the record is valid or an error is held. Called only while none is.
    virtual void StatFile() = 0;

    /// Looks at `name` in `folder`, which must stay open as long as the record is used. `path` is for messages.
    void DoStat(int folder, const char* name, const std::string& path);
    /// Takes a record that was had otherwise; a link's text is read as readlinkat(folder, name) reads it.
    void SetStatus(const struct stat64& status, int folder, const char* name);
    bool HasStatus() const { return entry_.status.has_value(); }
    void ForgetEntry() { entry_ = {}; }

private:
    /// What is known of the current entry.
    struct Entry {
        std::u16string name;
        std::optional<struct stat64> status;
        std::optional<std::uint64_t> allocatedSize;
        int linkFolder = -1;
        std::string linkName;
        /// Empty if the link could not be read.
        std::optional<std::u16string> linkTarget;
    };

    /// Null when an error is held.
    const struct stat64* Status();

    Entry entry_;
};

/// Walks a directory. Each question about an entry looks at the disk anew.
class entry_iterator final : public stat_iterator {
public:
    using Handle = Common::CHandle<DIR, closedir>;

    /// Moves to the first entry. `prefix` is the directory's path with its final '/'.
    entry_iterator(std::string prefix, Handle handle);

    void Next() override;
    EntryType GetType() override;
    const char* GetNativeName() const override;

private:
    void StatFile() override;

    const std::string prefix_;
    const Handle handle_;
    const dirent64* current_ = nullptr;
};

/// Describes an entry that it holds open, as fstat gave it at the open.
class opened_iterator final : public stat_iterator {
public:
    opened_iterator(Common::UniqueFd entry, std::string name, const struct stat64& status);

    void Next() override;
    const char* GetNativeName() const override { return name_.c_str(); }

private:
    void StatFile() override {}

    const Common::UniqueFd entry_;
    const std::string name_;
};

/// Describes one entry as it was at construction; if it could not be found, that is the iterator's error.
class self_iterator final : public stat_iterator {
public:
    /// `path` is the entry's, for its name and for messages.
    self_iterator(Common::EntryPlace place, const std::string& path);

    void Next() override;
    const char* GetNativeName() const override { return name_.c_str(); }

private:
    void StatFile() override;

    const Common::EntryPlace place_;
    const std::string name_;
};

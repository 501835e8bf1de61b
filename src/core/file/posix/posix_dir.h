#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/file/control_requests.h>
#include <corvalux/core/file/dir.h>

#include "base/folder_walk.h"
#include "core/file/posix/held_folder.h"

class NotificationRecord;

/// A directory of the local file system, held by a descriptor from the moment it is made: one opened from its path,
/// or found beneath the directory it was opened from. A directory that is missing then is looked for again in the same
/// way until it is found. Every operation on an entry works beneath that descriptor: a name of several parts is walked
/// one part at a time, through a link only if it belongs to root or to the owner of the folder that holds it. A name
/// that is absolute, or leads out with "..", is the caller's own path. An operation on an entry replaces the last
/// error by its own outcome.
class posix_dir final : public rio_dir {
public:
    /// `path` is absolute and in native bytes. Only the root ends in '/'.
    explicit posix_dir(std::string path);

    /// For names and messages only: what is done goes through the descriptor.
    const std::string& NativePath() const { return path_; }
    /// The O_PATH descriptor of the directory, or -1 with errno set. It lives as long as this object.
    int FolderDescriptor() const { return folder_->Descriptor(); }

    /// Where the entry `name` stands, found as the operations find it, or nothing with the error recorded.
    struct Place {
        Common::EntryPlace where;
        /// For messages.
        std::string path;
    };
    std::optional<Place> Locate(const char16_t* name, bool followLast, const Corvalux::Errors::Entry& kind,
                                const Common::ErrorLocation& location);

    using rio_dir::OpenWrite;
    std::unique_ptr<ri_file> OpenRead(const char16_t* name, bool locking) override;
    std::unique_ptr<ri_file> OpenRead(const iterator* entry, bool locking) override;
    std::unique_ptr<ri_file> OpenRead(const file_identifier* id, bool locking) override;
    std::unique_ptr<ro_file> OpenWrite(const iterator* entry, bool locking) override;
    std::unique_ptr<ro_file> OpenWrite(const file_identifier* id, bool locking) override;
    std::unique_ptr<rio_file> OpenReadWrite(const char16_t* name, bool locking) override;
    std::unique_ptr<rio_file> OpenReadWrite(const iterator* entry, bool locking) override;
    std::unique_ptr<rio_file> OpenReadWrite(const file_identifier* id, bool locking) override;

    std::unique_ptr<iterator> GetIterator() override;
    std::unique_ptr<iterator> GetIterator(const char16_t* name) override;
    std::unique_ptr<iterator> GetIterator(const file_identifier* id) override;
    std::unique_ptr<iterator> GetSelfIterator() override;

    const char16_t* GetFullPath() override;
    DirLocation CompareLocation(const i_dir* other) override;
    int CompareIdentifiers(const file_identifier* a, const file_identifier* b) override;
    std::uint32_t GetFeatures() override;
    void GetDriveSize(std::uint64_t* total, std::uint64_t* free, std::uint64_t* available) override;
    bool IsSeparator(char16_t c) override { return c == u'/'; }
    char16_t GetSeparator() override { return u'/'; }
    bool IsPosixStyle() override { return true; }

    void Remove(const char16_t* name) override;
    void Rename(const char16_t* from, const char16_t* to) override;
    void CreateHardLink(const char16_t* name, const char16_t* existing) override;
    void CreateSymLink(const char16_t* name, const char16_t* target) override;
    void CreateDir(const char16_t* name, const AccessRights* attributes) override;
    void RemoveDir(const char16_t* name) override;
    void SetAccessRights(const char16_t* name, const AccessRights* attributes) override;
    void SetUnixPermissions(const char16_t* name, std::uint32_t mode) override;
    void SetUnixOwner(const char16_t* name, std::uint32_t uid, std::uint32_t gid) override;
    void CreateDeviceNode(const char16_t* name, EntryType type, std::uint32_t mode, std::uint32_t major,
                          std::uint32_t minor) override;

    void IOCTL(void* request) override;

    void EnableNotification(NotificationHandler* handler) override;
    void CheckNotification() override;

private:
    using Path = std::optional<std::string>;

    posix_dir(std::string path, std::shared_ptr<held_folder> folder)
        : path_(std::move(path)), folder_(std::move(folder)) {}

    ro_file* DoOpenWrite(const char16_t* name, bool locking) override;
    rio_file* DoCreate(const char16_t* name, bool locking, const AccessRights* attributes) override;
    rio_dir* DoOpenDir(const char16_t* name) override;
    rio_dir* DoOpenDir(const iterator* entry) override;
    rio_dir* DoOpenDir(const file_identifier* id) override;
    rio_dir* DoOpenParentDir(const char16_t*& path) override;
    rio_dir* DoOpenSpecialDir(SpecialDir id) override;

    /// The native name of an entry, as given. Each clears the last error, or records why there is no such name.
    Path NameOf(const char16_t* name);
    Path NameOf(const iterator* entry);
    Path NameOf(const file_identifier* id);
    Path NameOfNative(const char* name);
    std::optional<Place> LocateNative(const Path& name, bool followLast, const Corvalux::Errors::Entry& kind,
                                      const Common::ErrorLocation& location);

    /// Nothing for a null name or one that has no native form.
    static Path ToNative(const char16_t* name);
    /// The directory's path with a final '/'.
    std::string Prefix() const;

    /// The relative name beneath this directory that `name` gives, if it stays beneath it.
    std::optional<std::string> RelativeName(const std::string& name) const;
    rio_dir* NewDir(const Path& name);

    /// Data is only read or written in a regular file; a link at the last name is followed as Locate follows it.
    std::unique_ptr<rio_file> Open(const Path& name, int flags, bool locking, mode_t mode = 0);
    std::unique_ptr<iterator> CreateSelfIterator(const Path& name);

    /// The entry that `name` gives, without following a link at it, held by an O_PATH descriptor; an error is recorded
    /// for a link, whose target would be changed in its place.
    Common::UniqueFd OpenChangeable(const char16_t* name, std::string& path, const Common::ErrorLocation& location);

    void GetSystemPath(GetSystemPathRequest& request);
    void SetEntryTimes(const SetEntryTimesRequest& request);
    void GetFileSystemType(GetFileSystemTypeRequest& request);

    static void ReportChange(const std::shared_ptr<NotificationRecord>& record, NotificationHandler& handler);

    const std::string path_;
    const std::shared_ptr<held_folder> folder_;
    /// Filled on first use.
    std::u16string fullPath_;
    std::shared_ptr<NotificationRecord> notification_;
};

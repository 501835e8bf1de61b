#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include <corvalux/core/file/control_requests.h>
#include <corvalux/core/file/dir.h>

class NotificationRecord;

/// A directory of the local file system. It is a name, not a handle: making one touches nothing, and each operation
/// works on the path anew. An operation on an entry replaces the last error by its own outcome.
class posix_dir final : public rio_dir {
public:
    /// `path` is absolute and in native bytes. Only the root ends in '/'.
    explicit posix_dir(std::string path) : path_(std::move(path)) {}

    const std::string& NativePath() const { return path_; }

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

    ro_file* DoOpenWrite(const char16_t* name, bool locking) override;
    rio_file* DoCreate(const char16_t* name, bool locking, const AccessRights* attributes) override;
    rio_dir* DoOpenDir(const char16_t* name) override;
    rio_dir* DoOpenDir(const iterator* entry) override;
    rio_dir* DoOpenDir(const file_identifier* id) override;
    rio_dir* DoOpenParentDir(const char16_t*& path) override;
    rio_dir* DoOpenSpecialDir(SpecialDir id) override;

    /// The native path of an entry. Each clears the last error, or records why there is no such path.
    Path GetPath(const char16_t* name);
    Path GetPath(const iterator* entry);
    Path GetPath(const file_identifier* id);
    Path GetPathOfNative(const char* name);

    /// Nothing for a null name or one that has no native form.
    static Path ToNative(const char16_t* name);
    /// The directory's path with a final '/'.
    std::string Prefix() const;

    std::unique_ptr<rio_file> Open(const Path& path, int flags, bool locking, mode_t mode = 0);
    std::unique_ptr<iterator> CreateSelfIterator(const std::string& path);

    /// Records an error unless `path` exists and is no symbolic link, whose target would be changed in its place.
    bool IsChangeable(const std::string& path, const Common::ErrorLocation& location);

    void GetSystemPath(GetSystemPathRequest& request);
    void SetEntryTimes(const SetEntryTimesRequest& request);
    void GetFileSystemType(GetFileSystemTypeRequest& request);

    static void ReportChange(const std::shared_ptr<NotificationRecord>& record, NotificationHandler& handler);

    const std::string path_;
    /// Filled on first use.
    std::u16string fullPath_;
    std::shared_ptr<NotificationRecord> notification_;
};

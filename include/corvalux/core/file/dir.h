#pragma once

#include <cstdint>
#include <memory>

#include <corvalux/core/file/file.h>
#include <corvalux/core/file/file_identifier.h>

class NotificationHandler;

/// The kinds of directory entry. Backup streams store these numbers.
enum class EntryType : std::uint32_t {
    File = 0,
    CharacterDevice = 1,
    BlockDevice = 2,
    Fifo = 3,
    Socket = 4,
    SymLink = 5,
    /// A second number for a regular file. Streams from elsewhere may hold it; no local entry reports it.
    ForeignFile = 6,
    Directory = 128,
};

/// Stands for an owner, group, mode or DOS attribute word that is not known.
inline constexpr std::uint32_t kAttributeNotAvailable = 0xFFFFFFFF;

/// The rights of an entry. Where a null pointer is allowed, it asks for 0644 for a file and 0755 for a directory.
struct AccessRights {
    std::uint32_t reserved = 0;
    std::uint32_t mode = 0;
};

/// The directories that i_dir::OpenSpecialDir knows.
enum class SpecialDir : std::int32_t {
    MachineData = 143,  ///< /var/lib
    UserData = 144,     ///< $HOME
    UserHome = 145,     ///< $HOME
    Temporary = 149,    ///< /tmp
    Logs = 156,         ///< /var/log
};

/// Where another directory lies, seen from this one.
enum class DirLocation : int { Same = 0, Inside = 1, Elsewhere = 2 };

/// A directory that can be read.
///
/// An entry is addressed by the current entry of an iterator, by an identifier, or by a name. A name is a path from
/// this directory with '/' between its components; it may be absolute and may hold "..". An operation that returns
/// null leaves the reason in this directory's last error.
///
/// `locking` says who locks a file. True leaves it to the caller, with byte-range locks. False locks the whole file as
/// it is opened (shared for reading, else exclusive) and fails at once if somebody else holds it.
class i_dir : public virtual file_object {
public:
    class iterator;

    struct ResolvedEntry {
        std::unique_ptr<i_dir> directory;
        std::unique_ptr<file_identifier> identifier;
    };

    virtual std::unique_ptr<ri_file> OpenRead(const char16_t* name, bool locking) = 0;
    virtual std::unique_ptr<ri_file> OpenRead(const iterator* entry, bool locking) = 0;
    virtual std::unique_ptr<ri_file> OpenRead(const file_identifier* id, bool locking) = 0;

    /// Makes an object for another directory, which need not exist.
    std::unique_ptr<i_dir> OpenDir(const char16_t* name) { return Own(DoOpenDir(name)); }
    std::unique_ptr<i_dir> OpenDir(const iterator* entry) { return Own(DoOpenDir(entry)); }
    std::unique_ptr<i_dir> OpenDir(const file_identifier* id) { return Own(DoOpenDir(id)); }

    /// Opens the directory part of `path` and, on success, advances `path` to its last component.
    std::unique_ptr<i_dir> OpenParentDir(const char16_t*& path) { return Own(DoOpenParentDir(path)); }

    /// A second object for this directory, or null if the class cannot make one.
    std::unique_ptr<i_dir> Duplicate() { return Own(DoDuplicate()); }

    std::unique_ptr<i_dir> OpenSpecialDir(SpecialDir id) { return Own(DoOpenSpecialDir(id)); }

    /// Walks the entries, without "." and "..". The iterator starts on the first one.
    virtual std::unique_ptr<iterator> GetIterator() = 0;

    /// Describes one entry, or this directory itself; null if it does not exist. A symbolic link is not followed.
    virtual std::unique_ptr<iterator> GetIterator(const char16_t* name) = 0;
    virtual std::unique_ptr<iterator> GetIterator(const file_identifier* id) = 0;
    virtual std::unique_ptr<iterator> GetSelfIterator() = 0;

    /// The path, ending in a separator and owned by this object; null if the directory has none.
    virtual const char16_t* GetFullPath() { return nullptr; }

    virtual DirLocation CompareLocation(const i_dir* other) = 0;

    /// Orders two identifiers as strcmp orders texts.
    virtual int CompareIdentifiers(const file_identifier* a, const file_identifier* b) = 0;

    virtual std::uint32_t GetFeatures();

    /// The size of the file system, its free bytes, and those of them that an ordinary user may take.
    virtual void GetDriveSize(std::uint64_t* total, std::uint64_t* free, std::uint64_t* available);
    virtual void GetVolumeLabel(char16_t* buffer, std::uint32_t size);

    virtual bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }
    virtual char16_t GetSeparator() { return u'\\'; }
    virtual bool IsPosixStyle() { return false; }

    /// Unlike a file, a directory lets the outcome of a request replace an earlier error.
    void IOCTL(void* request) override;

    /// Has `handler` told of the next change to this directory, in place of any earlier handler; null ends the
    /// registration, as this object's destruction does. See notification_handler.h.
    virtual void EnableNotification(NotificationHandler* handler);

    /// Asks for one more notification after a change has been reported.
    virtual void CheckNotification() {}

    /// The directory and the identifier through which to reach `id`. The default resolves nothing and returns copies.
    virtual ResolvedEntry ResolveSymLinks(const file_identifier* id);

protected:
    // These return new objects as raw pointers, since only those let a derived class narrow the result type.
    virtual i_dir* DoOpenDir(const char16_t* name) = 0;
    virtual i_dir* DoOpenDir(const iterator* entry) = 0;
    virtual i_dir* DoOpenDir(const file_identifier* id) = 0;
    virtual i_dir* DoOpenParentDir(const char16_t*& path) = 0;
    virtual i_dir* DoDuplicate() { return nullptr; }
    virtual i_dir* DoOpenSpecialDir(SpecialDir id);

    template <class Object>
    static std::unique_ptr<Object> Own(Object* object) {
        return std::unique_ptr<Object>(object);
    }
};

/// Describes one entry at a time. A getter that fails records the error and returns its default below.
///
///     for (auto entry = dir.GetIterator(); entry && !entry->HasError(); entry->Next()) ...
class i_dir::iterator : public virtual file_object {
public:
    /// Moves on. Past the last entry the error is "The end of the file has been reached."
    virtual void Next() = 0;

    virtual std::unique_ptr<file_identifier> GetIdentifier() = 0;

    /// The name without its directory. The iterator owns the text, until Next.
    virtual const char16_t* GetName() = 0;
    virtual const char16_t* GetAlternateName() { return GetName(); }

    virtual std::uint64_t GetEntrySize() = 0;
    virtual std::uint64_t GetAllocatedSize() { return GetEntrySize(); }
    virtual EntryType GetType() = 0;

    /// Times are in milliseconds since 1970. Backup stores the second time stamp beside the modification time.
    virtual std::uint64_t GetModificationTime() { return 0; }
    virtual std::uint64_t GetChangeTime() { return 0; }
    virtual std::uint64_t GetSecondTimeStamp() { return 0; }
    virtual std::uint64_t GetAccessTime() { return 0; }

    /// The argument is the entry's file if the caller has it open, or null.
    virtual std::uint32_t GetDOSAttributes(i_file* /*opened*/) { return kAttributeNotAvailable; }
    virtual std::uint32_t GetUnixMode() { return kAttributeNotAvailable; }
    virtual bool IsHidden() { return false; }
    virtual std::uint32_t GetUnixOwner() { return kAttributeNotAvailable; }
    virtual std::uint32_t GetUnixGroup() { return kAttributeNotAvailable; }
    virtual std::uint32_t GetLinkCount() { return 1; }
    virtual std::uint32_t GetDeviceMajor() { return 0; }
    virtual std::uint32_t GetDeviceMinor() { return 0; }
    virtual std::uint64_t GetInode() { return 0; }

    /// The text stored in a symbolic link, unresolved; null for any other entry. Valid until the next call.
    virtual const char16_t* GetSymLinkTarget() { return nullptr; }
};

class si_dir : public i_dir {};
class ri_dir : public si_dir {};

/// A directory that can be changed. Names and `locking` are as for i_dir. The operations that are not pure record
/// "not supported" by default.
class o_dir : public virtual file_object {
public:
    /// Opens a file that exists, keeping its contents.
    std::unique_ptr<o_file> OpenWrite(const char16_t* name, bool locking) {
        return std::unique_ptr<o_file>(DoOpenWrite(name, locking));
    }

    /// Creates a file, or empties the one that exists.
    std::unique_ptr<o_file> Create(const char16_t* name, bool locking, const AccessRights* attributes = nullptr) {
        return std::unique_ptr<o_file>(DoCreate(name, locking, attributes));
    }

    std::unique_ptr<o_dir> OpenDir(const char16_t* name) { return std::unique_ptr<o_dir>(DoOpenDir(name)); }
    std::unique_ptr<o_dir> OpenParentDir(const char16_t*& path) {
        return std::unique_ptr<o_dir>(DoOpenParentDir(path));
    }

    virtual void Remove(const char16_t* name) = 0;

    /// Replaces `to` if it exists.
    virtual void Rename(const char16_t* from, const char16_t* to) = 0;

    virtual void CreateHardLink(const char16_t* name, const char16_t* existing);

    /// `target` is stored as it stands.
    virtual void CreateSymLink(const char16_t* name, const char16_t* target);

    virtual void CreateDir(const char16_t* name, const AccessRights* attributes) = 0;
    virtual void RemoveDir(const char16_t* name) = 0;

    virtual void SetAccessRights(const char16_t* name, const AccessRights* attributes);
    virtual void SetDOSAttributes(const char16_t* name, std::uint32_t attributes);

    /// A symbolic link is not followed: it has no permissions ("not supported"), but it has an owner.
    virtual void SetUnixPermissions(const char16_t* name, std::uint32_t mode);
    virtual void SetUnixOwner(const char16_t* name, std::uint32_t uid, std::uint32_t gid);

    /// Creates a regular file, a device, a FIFO or a socket.
    virtual void CreateDeviceNode(const char16_t* name, EntryType type, std::uint32_t mode, std::uint32_t major,
                                  std::uint32_t minor);

    void IOCTL(void* request) override;

protected:
    // As in i_dir, these return new objects.
    virtual o_file* DoOpenWrite(const char16_t* name, bool locking) = 0;
    virtual o_file* DoCreate(const char16_t* name, bool locking, const AccessRights* attributes) = 0;
    virtual o_dir* DoOpenDir(const char16_t* name) = 0;
    virtual o_dir* DoOpenParentDir(const char16_t*& path) = 0;
};

class ro_dir : public o_dir {};

/// A directory that can be read and changed, and whose files and directories can be too.
class rio_dir : public ri_dir, public ro_dir {
public:
    std::unique_ptr<ro_file> OpenWrite(const char16_t* name, bool locking) { return Own(DoOpenWrite(name, locking)); }
    virtual std::unique_ptr<ro_file> OpenWrite(const iterator* entry, bool locking) = 0;
    virtual std::unique_ptr<ro_file> OpenWrite(const file_identifier* id, bool locking) = 0;

    virtual std::unique_ptr<rio_file> OpenReadWrite(const char16_t* name, bool locking) = 0;
    virtual std::unique_ptr<rio_file> OpenReadWrite(const iterator* entry, bool locking) = 0;
    virtual std::unique_ptr<rio_file> OpenReadWrite(const file_identifier* id, bool locking) = 0;

    std::unique_ptr<rio_file> Create(const char16_t* name, bool locking, const AccessRights* attributes = nullptr) {
        return Own(DoCreate(name, locking, attributes));
    }

    std::unique_ptr<rio_dir> OpenDir(const char16_t* name) { return Own(DoOpenDir(name)); }
    std::unique_ptr<rio_dir> OpenDir(const iterator* entry) { return Own(DoOpenDir(entry)); }
    std::unique_ptr<rio_dir> OpenDir(const file_identifier* id) { return Own(DoOpenDir(id)); }
    std::unique_ptr<rio_dir> OpenParentDir(const char16_t*& path) { return Own(DoOpenParentDir(path)); }
    std::unique_ptr<rio_dir> Duplicate() { return Own(DoDuplicate()); }
    std::unique_ptr<rio_dir> OpenSpecialDir(SpecialDir id) { return Own(DoOpenSpecialDir(id)); }

    void IOCTL(void* request) override { i_dir::IOCTL(request); }

protected:
    ro_file* DoOpenWrite(const char16_t* name, bool locking) override = 0;
    rio_file* DoCreate(const char16_t* name, bool locking, const AccessRights* attributes) override = 0;
    rio_dir* DoOpenDir(const char16_t* name) override = 0;
    rio_dir* DoOpenDir(const iterator* entry) override = 0;
    rio_dir* DoOpenDir(const file_identifier* id) override = 0;
    rio_dir* DoOpenParentDir(const char16_t*& path) override = 0;
    rio_dir* DoDuplicate() override { return DoOpenDir(u"."); }
    rio_dir* DoOpenSpecialDir(SpecialDir id) override;
};

/// The way into the local file system: the working directory as it was at the first call ("/" if it has no name).
/// Never null. Any thread may call.
std::unique_ptr<rio_dir> OpenCurrentDirectory();

/// Makes `dir` exist, with its missing ancestors. An entry of any kind under that name counts as success, so callers
/// that race both succeed. The result is only returned: `dir` is left without an error.
Common::Error CreateDirectories(rio_dir& dir, const AccessRights* attributes = nullptr);

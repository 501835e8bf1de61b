#pragma once

#include <cstdint>
#include <memory>

#include <corvalux/core/file/control_requests.h>
#include <corvalux/core/file/file.h>
#include <corvalux/core/file/file_identifier.h>

// Backup turns one directory entry into a sequence of typed chunks, and restore turns that back into an entry. How the
// chunks are framed and stored is the caller's business. Both run, and call the caller's objects, on the caller's
// thread; neither holds more than a small piece of a file in memory.

/// Numbers in a payload are little-endian. Restore ignores a type that it does not know.
enum class ChunkType : std::uint8_t {
    DosAttributes = 1,       ///< uint32; 0x10 marks a directory.
    WindowsStream = 2,       ///< Records of data and sparse regions. Restored, never written.
    Supplement = 3,          ///< Never written; accepted, and skipped, once the entry exists.
    Data = 4,                ///< The bytes of the file.
    TimeStamps = 5,          ///< Two uint64 in milliseconds since 1970, the modification time first; 0 is unknown.
    ItemHeader = 6,          ///< Kind, owner, group and mode, then the device numbers or the link text.
    ExtendedAttributes = 7,  ///< Records of a name and a value. Restored on regular files only.
    InodeFlags = 8,          ///< uint32. Written, never restored.
    Reserved = 9,
    EntryValue = 10,  ///< uint32; see GetEntryValueRequest.
};

/// A piece of a chunk: `size` bytes that start `offset` bytes into an array of `capacity`.
struct raw_data {
    explicit raw_data(std::uint64_t bytes) : array(new std::uint8_t[bytes]), size(bytes), capacity(bytes) {}
    virtual ~raw_data() = default;

    std::uint8_t* Payload() const { return array.get() + offset; }

    std::unique_ptr<std::uint8_t[]> array;
    std::uint64_t size;
    std::uint64_t offset = 0;
    std::uint64_t capacity;
};

/// Receives the payload of one chunk, which ends when the writer is destroyed. It reports failure in its last error.
class BackupChunkWriter : public virtual file_object {
public:
    /// A buffer for `size` bytes of payload. Null fails the backup.
    virtual std::unique_ptr<raw_data> Allocate(std::uint64_t size) { return std::make_unique<raw_data>(size); }

    /// Appends the buffer's bytes to the chunk. The writer may keep the buffer by moving from the pointer.
    virtual void Write(std::unique_ptr<raw_data>& buffer) = 0;
};

class BackupChunkSink : public virtual file_object {
public:
    /// Begins the next chunk. Null is a failure, with the reason in the sink's last error.
    virtual std::unique_ptr<BackupChunkWriter> CreateChunk(ChunkType type) = 0;
};

class RestoreChunkSource {
public:
    virtual ~RestoreChunkSource() = default;

    /// The next chunk's type and a reader of its payload, which may be dropped unread; null after the last chunk.
    /// A source that fails says so with a reader that holds an error.
    virtual std::unique_ptr<i_file> NextChunk(ChunkType* type) = 0;
};

class BackupRestoreCallback {
public:
    enum class Answer : std::uint32_t {
        Fail = 0,    ///< The restore fails.
        Retry = 1,   ///< Not supported: an assertion is reported and the restore fails.
        Ignore = 2,  ///< The entry stays as it is and the restore succeeds. Also the answer without a callback.
    };

    virtual ~BackupRestoreCallback() = default;

    /// Backup reports the data bytes read so far, restore those of the piece just written.
    virtual void Progress(std::uint64_t bytes) = 0;

    virtual bool IsCanceled() = 0;

    /// The entry at `path` is restored, but not all of its times, owner and permissions could be set.
    virtual Answer Ask(const Common::Error& error, const char16_t* path) = 0;
};

inline constexpr std::uint32_t kRestoreWithoutTimes = 2;
inline constexpr std::uint32_t kBackupWithoutData = 4;
/// Leaves out the DOS attributes, the time stamps and the item header.
inline constexpr std::uint32_t kBackupOnlyData = 8;

struct BackupOptions {
    BackupChunkSink* sink = nullptr;
    BackupRestoreCallback* callback = nullptr;  ///< Optional.
    std::uint32_t flags = 0;
};

struct RestoreOptions {
    RestoreChunkSource* source = nullptr;
    BackupRestoreCallback* callback = nullptr;  ///< Optional.
    std::uint32_t flags = 0;
};

/// Asks a directory, through IOCTL, to back up one entry (not what lies below it). After a failure the chunks already
/// written stay in the sink.
struct BackupRequest : ControlRequest<ControlCode("BKUP")> {
    BackupOptions options;
    const file_identifier* entry = nullptr;  ///< Null is the directory itself.
};

/// Asks a directory, through IOCTL, to restore one entry.
///
/// The name may have several components, or be "." for the directory itself, but may not be absolute, hold ".." or
/// lead through a symbolic link. A directory that stands at the name is reused for a directory, and a regular file is
/// overwritten in place by a regular file; anything else in the way fails the restore and is left alone. A failed
/// restore removes the entry that it was writing, unless that is a directory.
struct RestoreRequest : ControlRequest<ControlCode("RSTR")> {
    RestoreOptions options;
    const char16_t* name = nullptr;
};

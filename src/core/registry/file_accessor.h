#pragma once

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <corvalux/base/error.h>
#include <corvalux/base/non_copyable.h>
#include <corvalux/core/file/dir.h>

#include "core/registry/posix_support.h"

namespace Common::Registry {

/// Added to a key file's name for its next contents, and for earlier contents that did not parse.
inline constexpr std::u16string_view kTemporarySuffix = u".tmp";
inline constexpr std::u16string_view kDamagedSuffix = u".damaged";

/// How long a lock on a key file that somebody else holds is waited for. Anybody who may read the file can hold one,
/// so a write-back or a load gives up after this, with an error in the log.
inline constexpr std::chrono::milliseconds kKeyFileLockWait{10'000};

/// The way to one key file. One thread at a time may use it. An out pointer is replaced on success only.
///
/// A key file is never changed in place. Its name is given to another file, or removed, only by the holder of the
/// exclusive lock on the file that has the name. A lock covers the first byte and lasts until the file object is
/// destroyed. Where locks are not supported, the file is used without one.
///
/// Only a regular file is a key file. Anything else at the name (a link, a FIFO, a socket, a device) is never opened or
/// followed: it counts as an empty key, which the log says, and the write-back's rename replaces it.
class FileAccessor : NonCopyable {
public:
    virtual ~FileAccessor() = default;

    /// Opens the key file for reading, and waits until no writer holds it.
    virtual Error LockShared(std::unique_ptr<ri_file>& file) = 0;

    /// Waits until it alone holds the file that has the key file's name, which is created empty if there is none.
    /// Where something other than a key file stands at the name, gives an empty file that stands in for it.
    virtual Error LockExclusive(std::unique_ptr<rio_file>& file) = 0;

    /// Makes the temporary file anew, in place of whatever stands at its name, with the mode and, as far as allowed,
    /// the owner and group of the key file that LockExclusive holds. Nothing that stood there is ever written. Fails at
    /// once while somebody else has it open.
    virtual Error CreateTemp(std::unique_ptr<ro_file>& file) = 0;

    /// Removes the temporary file after a write-back that failed.
    virtual void DiscardTemp() = 0;

    /// The key file's path, for messages.
    virtual std::u16string Path() const = 0;

    /// Puts the temporary file in the key file's place, in one step, and forces that on to the disk.
    virtual Error Commit() = 0;

    /// The same, to the name with kDamagedSuffix.
    virtual Error CommitAsDamaged() = 0;

    /// Removes the key file, after any write-back that is under way.
    virtual Error Remove() = 0;
};

class CommonFileAccessor final : public FileAccessor {
public:
    CommonFileAccessor(std::unique_ptr<rio_dir> directory, std::u16string fileName,
                       std::chrono::milliseconds lockWait = kKeyFileLockWait);

    Error LockShared(std::unique_ptr<ri_file>& file) override;
    Error LockExclusive(std::unique_ptr<rio_file>& file) override;
    Error CreateTemp(std::unique_ptr<ro_file>& file) override;
    void DiscardTemp() override;
    std::u16string Path() const override;
    Error Commit() override;
    Error CommitAsDamaged() override;
    Error Remove() override;

private:
    Error OpenOrCreate(std::unique_ptr<rio_file>& file, KeyFileKind& kind);
    Error RenameTemp(const std::u16string& name);
    void ReportNoKeyFile(const Error& error) const;

    const std::unique_ptr<rio_dir> directory_;
    const std::u16string fileName_;
    const std::u16string temporaryName_;
    const std::chrono::milliseconds lockWait_;
    /// Of the key file that LockExclusive holds; nothing while it holds a stand-in.
    std::optional<struct stat64> keyFileStatus_;
};

}  // namespace Common::Registry

#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <corvalux/base/error.h>
#include <corvalux/base/non_copyable.h>
#include <corvalux/core/file/dir.h>

namespace Common::Registry {

/// Added to a key file's name for its next contents, and for earlier contents that did not parse.
inline constexpr std::u16string_view kTemporarySuffix = u".tmp";
inline constexpr std::u16string_view kDamagedSuffix = u".damaged";

/// The way to one key file. One thread at a time may use it. An out pointer is replaced on success only.
///
/// A key file is never changed in place. Its name is given to another file, or removed, only by the holder of the
/// exclusive lock on the file that has the name. A lock covers the first byte and lasts until the file object is
/// destroyed. Where locks are not supported, the file is used without one.
class FileAccessor : NonCopyable {
public:
    virtual ~FileAccessor() = default;

    /// Opens the key file for reading, and waits until no writer holds it.
    virtual Error LockShared(std::unique_ptr<ri_file>& file) = 0;

    /// Waits until it alone holds the file that has the key file's name, which is created empty if there is none.
    virtual Error LockExclusive(std::unique_ptr<rio_file>& file) = 0;

    /// Makes the temporary file anew, in place of whatever stands at its name, with the key file's mode and, as far as
    /// allowed, its owner and group. Nothing that stood there is ever written. Fails at once while somebody else has
    /// it open.
    virtual Error CreateTemp(std::unique_ptr<ro_file>& file) = 0;

    /// Puts the temporary file in the key file's place, in one step, and forces that on to the disk.
    virtual Error Commit() = 0;

    /// The same, to the name with kDamagedSuffix.
    virtual Error CommitAsDamaged() = 0;

    /// Removes the key file, after any write-back that is under way.
    virtual Error Remove() = 0;
};

class CommonFileAccessor final : public FileAccessor {
public:
    CommonFileAccessor(std::unique_ptr<rio_dir> directory, std::u16string fileName);

    Error LockShared(std::unique_ptr<ri_file>& file) override;
    Error LockExclusive(std::unique_ptr<rio_file>& file) override;
    Error CreateTemp(std::unique_ptr<ro_file>& file) override;
    Error Commit() override;
    Error CommitAsDamaged() override;
    Error Remove() override;

private:
    Error OpenOrCreate(std::unique_ptr<rio_file>& file);
    Error RenameTemp(const std::u16string& name);

    const std::unique_ptr<rio_dir> directory_;
    const std::u16string fileName_;
    const std::u16string temporaryName_;
};

}  // namespace Common::Registry

#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <corvalux/base/error.h>
#include <corvalux/core/file/dir.h>

// What replacing a file safely takes beyond the interfaces of the file layer. In a POSIX directory each works beneath
// the directory's descriptor and follows no link at the name: a link, like any entry that is no regular file, is not a
// key file. Elsewhere they fall back on the directory's own operations.

namespace Common::Registry {

/// What stands at a key file's name.
enum class KeyFileKind { Missing, Regular, Other };

/// Opens the regular file at `name` for reading, or also for writing (where the directory is no POSIX one, always for
/// both), with its locks left to the caller, without blocking. Anything else that stands there is not opened, and gives
/// KeyFileKind::Other with an error.
Error OpenKeyFile(rio_dir& directory, const std::u16string& name, bool writing, std::unique_ptr<rio_file>& file,
                  KeyFileKind& kind);

/// Whether `name` now stands for another file than this open one, or for none.
bool HasLostName(file_object& file, i_dir& directory, const std::u16string& name);

/// Makes a file under `name` that did not exist before, with `mode`, open for reading and writing and locked whole
/// until it is closed. Whatever stood at the name, a link included, is removed and never opened for writing. Fails
/// with 0x40014, and removes nothing, while somebody else holds what stands there locked.
Error CreateNewFile(rio_dir& directory, const std::u16string& name, std::uint32_t mode,
                    std::unique_ptr<rio_file>& file);

/// Owner, group and mode of an open file, as its descriptor gives them.
std::optional<struct stat64> StatusOf(file_object& file);

/// Gives a file that the caller has just made the mode of `model`, and its owner and group as far as the caller may.
void CopyOwnerAndMode(const struct stat64& model, file_object& file);

/// Takes a lock on the first byte, waiting at most `bound` for another holder to let go. A file kind without locks
/// counts as locked.
Error LockFirstByte(rio_file& file, bool exclusive, std::chrono::milliseconds bound);

/// Forces the directory's entries on to the disk, where its file system can.
void SyncDirectory(i_dir& directory);

}  // namespace Common::Registry

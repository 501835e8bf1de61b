#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <corvalux/base/error.h>
#include <corvalux/core/file/dir.h>

// What replacing a file safely takes beyond the interfaces of the file layer. Apart from CreateNewFile, these do
// nothing for a file or a directory that is not a POSIX one. A name that is a symbolic link stands for the file to
// which it leads.

namespace Common::Registry {

/// Whether `name` now leads to another file than this open one, or to none.
bool HasLostName(file_object& file, i_dir& directory, const std::u16string& name);

/// Makes a file under `name` that did not exist before, with `mode`, open for reading and writing and locked whole
/// until it is closed. Whatever stood at the name, a link included, is removed and never opened for writing. Fails
/// with 0x40014, and removes nothing, while somebody else holds what stands there locked.
Error CreateNewFile(rio_dir& directory, const std::u16string& name, std::uint32_t mode,
                    std::unique_ptr<rio_file>& file);

/// Gives a file that the caller has just made the mode of the file `name`, and its owner and group as far as the
/// caller may. Any other file would be given away, to whoever put it in our way.
void CopyOwnerAndMode(i_dir& directory, const std::u16string& name, file_object& file);

/// Forces the directory's entries on to the disk, where its file system can.
void SyncDirectory(i_dir& directory);

}  // namespace Common::Registry

#pragma once

#include <string>

#include <corvalux/core/file/dir.h>

// What replacing a file safely takes beyond the interfaces of the file layer. These do nothing for a file or a
// directory that is not a POSIX one. A name that is a symbolic link stands for the file to which it leads.

namespace Common::Registry {

/// Whether `name` now leads to another file than this open one, or to none.
bool HasLostName(file_object& file, i_dir& directory, const std::u16string& name);

/// Gives an open file the mode of the file `name`, and its owner and group as far as the caller may.
void CopyOwnerAndMode(i_dir& directory, const std::u16string& name, file_object& file);

/// Forces the directory's entries on to the disk, where its file system can.
void SyncDirectory(i_dir& directory);

}  // namespace Common::Registry

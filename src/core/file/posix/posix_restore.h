#pragma once

#include <corvalux/core/file/backup.h>
#include <corvalux/core/file/dir.h>

/// Restores an entry of a local directory, with the extended attributes of a regular file.
/// Every failure is "Error occurred while recovering.", with its cause.
Common::Error PosixRestoreFile(rio_dir& directory, const char16_t* name, const RestoreOptions& options);

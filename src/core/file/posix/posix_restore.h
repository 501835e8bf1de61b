#pragma once

#include <corvalux/core/file/backup.h>

#include "core/file/posix/posix_dir.h"

/// Restores an entry of a local directory, with the extended attributes of a regular file. Nothing is reached through a
/// link, and what the restore changes is the entry that it made or found, also when another account changes the
/// directory meanwhile. Every failure is "Error occurred while recovering.", with its cause.
Common::Error PosixRestoreFile(posix_dir& directory, const char16_t* name, const RestoreOptions& options);

#pragma once

#include <corvalux/core/file/backup.h>

#include "core/file/posix/posix_dir.h"

/// Backs up an entry of a local directory, or with a null `entry` the directory itself: the common chunks, then the
/// extended attributes and the inode flags. A regular file or a directory is opened once, without following a link or
/// waiting, and read only through that descriptor.
Common::Error PosixBackupFile(posix_dir& directory, const file_identifier* entry, const BackupOptions& options);

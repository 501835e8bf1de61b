#pragma once

#include <corvalux/core/file/backup.h>
#include <corvalux/core/file/dir.h>

/// Backs up an entry of a local directory, or with a null `entry` the directory itself: the common chunks, then the
/// extended attributes and the inode flags.
Common::Error PosixBackupFile(rio_dir& directory, const file_identifier* entry, const BackupOptions& options);

#pragma once

#include <corvalux/core/file/backup.h>
#include <corvalux/core/file/dir.h>

/// An iterator for the entry, or with a null `entry` for the directory itself. Null leaves the reason in the directory.
inline std::unique_ptr<i_dir::iterator> DescribeEntry(i_dir& directory, const file_identifier* entry) {
    return entry != nullptr ? directory.GetIterator(entry) : directory.GetSelfIterator();
}

/// Writes the chunks that every platform has: DOS attributes, data, time stamps and the item header. Once the entry is
/// open, a failure is "Error occurred while backing up." with the fields "path" and "name", and with its cause.
Common::Error CommonBackupFile(i_dir& directory, const file_identifier* entry, const BackupOptions& options);

/// The same for an entry that the caller has found and, if it is to be backed up with its data, opened as `file`.
Common::Error CommonBackupFile(i_dir& directory, i_dir::iterator& item, i_file* file, const BackupOptions& options);

/// The same for an entry that the caller has found, without wrapping a failure. `file` is its data, or null to write
/// none.
Common::Error CommonBackupFile(i_file* file, i_dir::iterator* item, const BackupOptions& options);

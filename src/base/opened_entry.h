#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

#include <corvalux/base/unique_fd.h>

// Opening one entry of a folder that the caller holds: without following a link at its name, without blocking, and
// only if what was opened is what was looked at. Each function gives 0 or an errno value.

namespace Common {

/// What an entry must be to be opened.
enum class EntryKind {
    /// Data is read and written in regular files only: a FIFO would block, a device act, and /dev/zero never end.
    Regular,
    Folder,
    /// Only for O_PATH, which opens nothing but a name.
    Any,
};

/// The entry was not of the kind asked for.
inline constexpr int kWrongKind = EINVAL;
/// Something else came to stand at the name between the look and the open.
inline constexpr int kEntryChanged = ESTALE;

struct OpenedEntry {
    UniqueFd descriptor;
    /// As fstat gave it for the descriptor.
    struct stat64 status = {};
};

/// Opens the entry `name` of `folder` with `flags`, to which O_NOFOLLOW, O_NONBLOCK, O_NOCTTY and O_CLOEXEC are added.
/// An entry of another kind is not opened at all. One that changes between the look and the open is looked at again,
/// three times at most, and then fails with kEntryChanged.
int OpenEntry(int folder, const char* name, int flags, EntryKind kind, OpenedEntry& entry);

/// Makes a new regular file at `name` with `mode`, open for reading and writing. Nothing that stood there is opened.
int CreateEntry(int folder, const char* name, mode_t mode, OpenedEntry& entry);

/// Whether `name` in `folder` is, without following a link, the very entry held.
bool StandsAt(int folder, const char* name, const struct stat64& held);

}  // namespace Common

#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <string>

#include <corvalux/base/export.h>

// The Linux support service: the points at which a product can take part in file and network access.
// Any thread may call these functions.

extern "C" {

/// Opens `path` as open() does, always close-on-exec. Gives an ordinary descriptor, or -1 with errno set. The file
/// layer itself does not call this: it opens each file beneath a folder that it holds, with openat(), so that no path
/// can be steered between a check and the open.
CORVALUX_EXPORT int LinuxExOpen(const char* path, int flags, mode_t mode);

/// Closes a descriptor of a file, which releases its locks: one that LinuxExOpen gave, or that the file layer opened.
/// Gives 0, or -1 with errno set.
CORVALUX_EXPORT int LinuxExClose(int descriptor);

/// Takes, releases or tests a byte-range lock; `command` is F_SETLK, F_SETLKW or F_GETLK, as for fcntl().
///
/// A lock belongs to the opened file, not to the process: two opens of one file exclude each other even within a
/// process, and closing one leaves the other's locks alone. Gives 0, or -1 with errno set (EAGAIN for a conflict).
CORVALUX_EXPORT int LinuxExRangeLock(int descriptor, int command, struct flock* range);
}

namespace LinuxEx {

/// Called before a socket is created or a name is looked up, for a system that brings its network up on demand.
/// This implementation has nothing to do.
CORVALUX_EXPORT void NetDHCPInit(bool configure, bool wait);

/// The last resort of name resolution. On success `address` holds a dotted IPv4 address.
/// This implementation finds nothing.
CORVALUX_EXPORT bool ResolveNetbiosName(const std::string& name, std::string& address);

}  // namespace LinuxEx

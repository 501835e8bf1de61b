#pragma once

#include <corvalux/base/error.h>
#include <corvalux/core/catalog/errors.h>

/// An error that names its path in the field "path", or two in "path1" and "path2". Either may be null.
Common::Error PathError(const Corvalux::Errors::Entry& kind, const Common::ErrorLocation& location, const char* path1,
                        const char* path2 = nullptr);

/// The error for the system call that has just failed, with errno as its cause. It is of the given kind unless errno
/// has a more telling one, such as "does not exist".
Common::Error ReportPosixError(const Corvalux::Errors::Entry& kind, const Common::ErrorLocation& location,
                               const char* path1 = nullptr, const char* path2 = nullptr);

#include "core/file/posix/posix_error.h"

#include <cerrno>

namespace Errors = Corvalux::Errors;

namespace {

Errors::Entry KindFor(int errorNumber, const Errors::Entry& given) {
    switch (errorNumber) {
    case EPERM:
    case EACCES:
    case ETXTBSY:
        // From a lock request, EACCES means that somebody else holds the lock.
        return given.code == Errors::FileLockFailed.code ? given : Errors::FileAccessDenied;
    case ENOENT:
        return Errors::FileNotFound;
    case ENOMEM:
        return Errors::NotEnoughMemory;
    case EBUSY:
    case ENODEV:
    case ENOMEDIUM:
        return Errors::DriveNotReady;
    case EEXIST:
        return Errors::FileExists;
    case ENOSPC:
        return Errors::DiskFull;
    case EROFS:
        return Errors::FileReadOnly;
    case EOPNOTSUPP:
        // The caller's text may say what it is that is not supported.
        return given.code == Errors::OperationNotSupported.code ? given : Errors::OperationNotSupported;
    default:
        return given;
    }
}

}  // namespace

Common::Error PathError(const Errors::Entry& kind, const Common::ErrorLocation& location, const char* path1,
                        const char* path2) {
    using Text = std::string_view;
    if (path1 == nullptr) {
        return {kind.code, kind.Text(), location};
    }
    if (path2 == nullptr) {
        return {kind.code, kind.Text(), {{"path", Text(path1)}}, location};
    }
    return {kind.code, kind.Text(), {{"path1", Text(path1)}, {"path2", Text(path2)}}, location};
}

Common::Error ReportPosixError(const Errors::Entry& kind, const Common::ErrorLocation& location, const char* path1,
                               const char* path2) {
    const int errorNumber = errno;
    return PathError(KindFor(errorNumber, kind), location, path1, path2).WithErrno(errorNumber);
}

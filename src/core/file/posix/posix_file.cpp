#include "core/file/posix/posix_file.h"

#include <fcntl.h>

#include <csignal>

#include <corvalux/platform/linux_support.h>

#include "core/file/posix/posix_error.h"

namespace Errors = Corvalux::Errors;

namespace {

Common::Error DoLockFileHandle(int descriptor, short type, std::uint64_t offset, std::uint64_t length, bool wait) {
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(length);
    if (LinuxExRangeLock(descriptor, wait ? F_SETLKW : F_SETLK, &range) != 0) {
        return ReportPosixError(Errors::FileLockFailed, Common::Here());
    }
    return Common::Success;
}

/// Makes a write beyond the process's file-size limit fail in place of ending the process.
void IgnoreFileSizeSignal() {
    [[maybe_unused]] static const auto previous = std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

Common::Error posix_file::Adopt(std::unique_ptr<rio_file>& file, int descriptor, const std::string& path, int flags,
                                bool locking) {
    const bool writes = (flags & O_ACCMODE) != O_RDONLY;
    if (writes) {
        IgnoreFileSizeSignal();
    }
    auto opened = std::make_unique<posix_file>(descriptor, locking);
    // A product's own support service need not have set this.
    if (fcntl(descriptor, F_SETFD, FD_CLOEXEC) == -1) {
        return ReportPosixError(Errors::FileOpenFailed, Common::Here("Open"), path.c_str());
    }

    if (!locking) {
        if (const Common::Error error = DoLockFileHandle(descriptor, writes ? F_WRLCK : F_RDLCK, 0, 0, false)) {
            return Errors::FileAccessDenied(Common::Here("Open")).WithCause(error);
        }
    }
    if ((flags & O_TRUNC) != 0) {
        opened->Truncate(0);
        if (opened->HasError()) {
            return PathError(Errors::FileOpenFailed, Common::Here("Open"), path.c_str()).WithCause(opened->GetError());
        }
    }
    file = std::move(opened);
    return Common::Success;
}

posix_file::~posix_file() {
    LinuxExClose(Descriptor());
}

void posix_file::LockShared(std::uint64_t offset, std::uint64_t length, bool wait) {
    Lock(F_RDLCK, offset, length, wait);
}

void posix_file::LockExclusive(std::uint64_t offset, std::uint64_t length, bool wait) {
    Lock(F_WRLCK, offset, length, wait);
}

void posix_file::Unlock(std::uint64_t offset, std::uint64_t length) {
    Lock(F_UNLCK, offset, length, false);
}

void posix_file::Lock(short type, std::uint64_t offset, std::uint64_t length, bool wait) {
    if (locking_ && !HasError()) {
        SetError(DoLockFileHandle(Descriptor(), type, offset, length, wait));
    }
}

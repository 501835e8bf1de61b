/*
 * Carries out reading, writing, seeking and control requests on an open POSIX descriptor. Read and
 * Write share one loop that carries on after partial transfers, and IOCTL picks a helper by the
 * code in the request. Failures mostly pass through ReportPosixError, which is given no error
 * number, so it has to run before anything else changes errno. Read, Write, Flush, Truncate and
 * IOCTL do nothing while the object holds an error, whereas the seeks still run.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <corvalux/base/safe_assert.h>
#include <corvalux/core/file/control_requests.h>

#include "core/file/posix/file_times.h"
#include "core/file/posix/posix_error.h"
#include "core/file/posix/posix_file.h"
#include "core/file/posix/sector_lookup.h"

namespace Errors = Corvalux::Errors;

namespace {

/// Repeats a read or a write, given the bytes done so far, until all are done or it takes none. False on failure.
template <typename Call>
bool Transfer(std::size_t count, std::size_t& done, Call call) {
    // With a count of 10 and results of 4 and 6, `done` goes to 4, then 10, and the loop ends. A
    // result of 0, such as the end of a file, stops it early with success, so callers must compare
    // `done` with `count`. As `done` is a reference, bytes moved before a failure stay counted.
    while (done < count) {
        const ssize_t result = TEMP_FAILURE_RETRY(call(done));
        if (result <= 0) {
            return result == 0;
        }
        if (static_cast<std::size_t>(result) > count - done) {
            Common::SafeAssert("rr <= Size");
        }
        done += static_cast<std::size_t>(result);
    }
    return true;
}

Common::Error ControlOutcome(int result) {
    return result == 0 ? Common::Success : ReportPosixError(Errors::FileWriteFailed, Common::Here("IOCTL"));
}

// Seeking by 0 from the current place only reads the position, which FindSector is given to work
// from. FIBMAP takes the file's block number and overwrites it with the device's, hence the
// reference in `mapBlock`.
Common::Error GetSector(int descriptor, GetSectorRequest& request) {
    const auto mapBlock = [descriptor](std::uint32_t& block) { return ioctl(descriptor, FIBMAP, &block) == 0; };
    int blockSize = 0;
    const off64_t position = lseek64(descriptor, 0, SEEK_CUR);
    if (position < 0 || ioctl(descriptor, FIGETBSZ, &blockSize) != 0 ||
        !FindSector(request, blockSize, static_cast<std::uint64_t>(position), mapBlock)) {
        return ReportPosixError(Errors::OperationNotSupported, Common::Here("IOCTL"));
    }
    return Common::Success;
}

// The outcome goes back in the request and not into the file's last error, so the caller has to
// look at `result`. `errorNumber` is left as it was when that is 0.
void PassToSystem(int descriptor, SystemControlRequest& request) {
    request.result = ioctl(descriptor, request.number, request.argument);
    if (request.result != 0) {
        request.errorNumber = errno;
    }
}

Common::Error SetAppendMode(int descriptor) {
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags == -1 || fcntl(descriptor, F_SETFL, flags | O_APPEND) == -1) {
        // Saved at once, since building the location and the error could change errno before
        // WithErrno gets it.
        const int errorNumber = errno;
        return Common::Error(Errors::FileWriteFailed.code, Common::Here("IOCTL")).WithErrno(errorNumber);
    }
    return Common::Success;
}

Common::Error TransferInodeFlags(int descriptor, unsigned long number, std::uint32_t& flags) {
    // File systems transfer an int, but the request's number promises them room for a long.
    unsigned long room = flags;
    const int result = ioctl(descriptor, number, &room);
    flags = static_cast<std::uint32_t>(room);
    return ControlOutcome(result);
}

// The range then reads as zeros and the file keeps its length. The system refuses a length of 0,
// which therefore ends as an error.
Common::Error PunchHole(int descriptor, const PunchHoleRequest& request) {
    return ControlOutcome(fallocate64(descriptor, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                                      static_cast<off64_t>(request.offset), static_cast<off64_t>(request.length)));
}

}  // namespace

void posix_base_file::Read(void* buffer, std::size_t count, std::size_t* done) {
    *done = 0;
    const auto readRest = [&](std::size_t from) {
        return read(descriptor_, static_cast<char*>(buffer) + from, count - from);
    };
    if (!HasError() && !Transfer(count, *done, readRest)) {
        SetError(ReportPosixError(Errors::FileReadFailed, Common::Here()));
    }
}

// With 8192 bytes to write and room for 4096, a first call may take 4096 and the next fail with
// ENOSPC: `*done` is then 4096 and no error is set. Callers must check the count as well as the
// error.
void posix_base_file::Write(const void* buffer, std::size_t count, std::size_t* done) {
    *done = 0;
    const auto writeRest = [&](std::size_t from) {
        return write(descriptor_, static_cast<const char*>(buffer) + from, count - from);
    };
    // A medium that takes no more shows as a short count alone.
    if (!HasError() && !Transfer(count, *done, writeRest) && errno != EFBIG && errno != ENOSPC) {
        SetError(ReportPosixError(Errors::FileWriteFailed, Common::Here()));
    }
}

void posix_base_file::Flush() {
    if (!HasError() && fsync(descriptor_) != 0) {
        SetError(ReportPosixError(Errors::FileWriteFailed, Common::Here()));
    }
}

void posix_base_file::Truncate(std::int64_t length) {
    if (!HasError() && ftruncate64(descriptor_, length) != 0) {
        SetError(ReportPosixError(Errors::FileWriteFailed, Common::Here()));
    }
}

std::int64_t posix_base_file::SetPosition(std::int64_t position) {
    return Seek(position, SEEK_SET);
}

std::int64_t posix_base_file::Move(std::int64_t delta) {
    return Seek(delta, SEEK_CUR);
}

std::int64_t posix_base_file::SeekEnd(std::int64_t delta) {
    const off64_t position = lseek64(descriptor_, delta, SEEK_END);
    if (position != -1) {
        return position;
    }
    if (errno != EBADF) {
        SetError(ReportPosixError(Errors::FileSeekFailed, Common::Here("Seek")));
        return 0;
    }

    // Some descriptors cannot seek from the end, yet know their size.
    struct stat64 status = {};
    if (fstat64(descriptor_, &status) != 0) {
        SetError(ReportPosixError(Errors::FileSeekFailed, Common::Here()));
        return 0;
    }
    // With a size of 1000 and a `delta` of -100 this seeks to 900.
    return Seek(status.st_size + delta, SEEK_SET);
}

// A failure returns 0, which is also a valid position, so only the last error tells the two apart.
std::int64_t posix_base_file::Seek(std::int64_t offset, int whence) {
    const off64_t position = lseek64(descriptor_, offset, whence);
    if (position == -1) {
        SetError(ReportPosixError(Errors::FileSeekFailed, Common::Here()));
        return 0;
    }
    return position;
}

void posix_base_file::IOCTL(void* request) {
    if (HasError()) {
        return;
    }
    switch (ControlCodeOf(request)) {
    case GetSectorRequest::kCode:
        return SetError(GetSector(descriptor_, *static_cast<GetSectorRequest*>(request)));
    case SystemControlRequest::kCode:
        return PassToSystem(descriptor_, *static_cast<SystemControlRequest*>(request));
    case SetAppendModeRequest::kCode:
        return SetError(SetAppendMode(descriptor_));
    case GetInodeFlagsRequest::kCode:
        return SetError(
            TransferInodeFlags(descriptor_, FS_IOC_GETFLAGS, static_cast<GetInodeFlagsRequest*>(request)->flags));
    case SetInodeFlagsRequest::kCode:
        return SetError(
            TransferInodeFlags(descriptor_, FS_IOC_SETFLAGS, static_cast<SetInodeFlagsRequest*>(request)->flags));
    case SetFileTimesRequest::kCode:
        // The temporary from ToTimespecs lives until the whole expression ends, so the pointer
        // from data() holds through the call.
        return SetError(ControlOutcome(
            futimens(descriptor_, ToTimespecs(static_cast<SetFileTimesRequest*>(request)->times).data())));
    case PunchHoleRequest::kCode:
        return SetError(PunchHole(descriptor_, *static_cast<PunchHoleRequest*>(request)));
    default:
        return file_object::IOCTL(request);
    }
}

#include "system_calls.h"

#include <fcntl.h>

#include <cerrno>

// NOLINTBEGIN(bugprone-reserved-identifier): the linker chooses these names.
extern "C" {

int __real_LinuxExRangeLock(int descriptor, int command, struct flock* range);

int __wrap_LinuxExRangeLock(int descriptor, int command, struct flock* range) {
    if (const int failure = Testing::beforeLock ? Testing::beforeLock(range->l_type == F_WRLCK) : 0) {
        errno = failure;
        return -1;
    }
    return __real_LinuxExRangeLock(descriptor, command, range);
}

int __wrap_fsync(int descriptor) {
    return Testing::onSync ? Testing::onSync(descriptor) : 0;
}
}
// NOLINTEND(bugprone-reserved-identifier)

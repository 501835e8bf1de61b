#include <unistd.h>

#include <cerrno>

#include <corvalux/platform/linux_support.h>

namespace {

constexpr int kNoCommand = -1;

int OpenFileCommand(int command) {
    switch (command) {
    case F_SETLK:
        return F_OFD_SETLK;
    case F_SETLKW:
        return F_OFD_SETLKW;
    case F_GETLK:
        return F_OFD_GETLK;
    default:
        return kNoCommand;
    }
}

}  // namespace

int LinuxExOpen(const char* path, int flags, mode_t mode) {
    return static_cast<int>(TEMP_FAILURE_RETRY(open(path, flags | O_CLOEXEC, mode)));
}

int LinuxExClose(int descriptor) {
    // Never retried: Linux frees the number even when it reports EINTR.
    return close(descriptor);
}

int LinuxExRangeLock(int descriptor, int command, struct flock* range) {
    const int openFileCommand = OpenFileCommand(command);
    if (openFileCommand == kNoCommand || range == nullptr) {
        errno = EINVAL;
        return -1;
    }
    range->l_pid = 0;  // No process owns such a lock, and the kernel refuses one that names any.
    return static_cast<int>(TEMP_FAILURE_RETRY(fcntl(descriptor, openFileCommand, range)));
}

namespace LinuxEx {

void NetDHCPInit(bool /*configure*/, bool /*wait*/) {}

bool ResolveNetbiosName(const std::string& /*name*/, std::string& /*address*/) {
    return false;
}

}  // namespace LinuxEx

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include <corvalux/base/random.h>
#include <corvalux/base/safe_assert.h>
#include <corvalux/base/unique_fd.h>

namespace Common {
namespace {

/// A thread's first fill is small: most threads that live for one call take a GUID or two, and the kernel's time grows
/// with the bytes asked.
constexpr std::size_t kFirstFill = 64;

/// Every message takes 16 random bytes, which is too little for a system call each time.
struct Pool {
    std::array<std::uint8_t, 512> bytes{};
    std::size_t left = 0;
    std::size_t nextFill = kFirstFill;
};

constinit thread_local Pool pool;

constexpr char kRandomDevice[] = "/dev/urandom";

/// False if the kernel refuses the call.
bool ReadFromCall(std::uint8_t* buffer, std::size_t count) {
    while (count > 0) {
        const ssize_t got = getrandom(buffer, count, 0);
        if (got >= 0) {
            buffer += got;
            count -= static_cast<std::size_t>(got);
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

/// The same generator, for a process whose seccomp filter predates the call and answers it with ENOSYS. The device
/// is opened each time, since a host may close descriptors that it did not open.
bool ReadFromDevice(std::uint8_t* buffer, std::size_t count) {
    const UniqueFd device(TEMP_FAILURE_RETRY(open(kRandomDevice, O_RDONLY | O_CLOEXEC | O_NOCTTY)));
    if (!device) {
        return false;
    }
    while (count > 0) {
        const ssize_t got = read(device.Get(), buffer, count);
        if (got > 0) {
            buffer += got;
            count -= static_cast<std::size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

void ReadFromKernel(std::uint8_t* buffer, std::size_t count) {
    if (!ReadFromCall(buffer, count) && !ReadFromDevice(buffer, count)) {
        SafeAssert("!\"Can't read from random device\"");
        std::abort();
    }
}

}  // namespace

bool GetRandomBytes(std::uint8_t* buffer, std::size_t count) {
    // Only the thread that forks lives on in the child, so only its pool has to be emptied there.
    static const bool emptiedOnFork = pthread_atfork(nullptr, nullptr, [] { pool.left = 0; }) == 0;

    if (count > pool.bytes.size() || !emptiedOnFork) {
        ReadFromKernel(buffer, count);
        return true;
    }
    if (pool.left < count) {
        const std::size_t fill = std::max(count, std::exchange(pool.nextFill, pool.bytes.size()));
        ReadFromKernel(pool.bytes.data(), fill);
        pool.left = fill;
    }
    pool.left -= count;
    std::copy_n(pool.bytes.data() + pool.left, count, buffer);
    return true;
}

}  // namespace Common

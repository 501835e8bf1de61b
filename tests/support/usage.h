#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

#include <corvalux/base/non_copyable.h>

#include "support/inbox.h"

namespace Testing {

/// What the kernel says that a process holds, and has used.
std::int64_t ThreadsOf(pid_t process);
std::int64_t DescriptorsOf(pid_t process);
std::int64_t ResidentKibOf(pid_t process);
std::chrono::milliseconds ProcessorTimeOf(pid_t process);
/// Waits until each of its threads, other than the caller, waits for something. False if that never happens.
bool ComesToRest(pid_t process);

/// The bytes that this process has mapped, whether or not it has touched them.
std::size_t MappedBytes();

/// While it lives, this process may map only `room` bytes beyond what it maps now. So an allocation fails even when
/// nothing would touch it, which resident memory would not show. A sanitizer ends the process when memory runs out:
/// tests skip under one.
class AddressSpaceLimit : Common::NonCopyable {
public:
    explicit AddressSpaceLimit(std::size_t room);
    ~AddressSpaceLimit();

private:
    rlimit usual_{};
};

/// Polls, for a change that nobody announces. False if it does not come within kPatience.
template <typename Condition>
bool Eventually(Condition holds) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace Testing

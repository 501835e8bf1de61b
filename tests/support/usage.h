#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "support/inbox.h"

namespace Testing {

/// What the kernel says that a process holds, and has used.
std::int64_t ThreadsOf(pid_t process);
std::int64_t DescriptorsOf(pid_t process);
std::int64_t ResidentKibOf(pid_t process);
std::chrono::milliseconds ProcessorTimeOf(pid_t process);
/// Waits until each of its threads, other than the caller, waits for something. False if that never happens.
bool ComesToRest(pid_t process);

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

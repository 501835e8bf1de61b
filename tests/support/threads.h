#pragma once

#include <pthread.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <thread>

#include <corvalux/base/non_copyable.h>

#include "support/inbox.h"

namespace Testing {

/// While it lives, no new stack can be had, and so no thread that needs one.
class NoNewStacks : Common::NonCopyable {
public:
    NoNewStacks() {
        pthread_getattr_default_np(&usual_);
        pthread_attr_t impossible;
        pthread_attr_init(&impossible);
        pthread_attr_setstacksize(&impossible, std::size_t{1} << 60);
        pthread_setattr_default_np(&impossible);
        pthread_attr_destroy(&impossible);
    }
    ~NoNewStacks() {
        pthread_setattr_default_np(&usual_);
        pthread_attr_destroy(&usual_);
    }

private:
    pthread_attr_t usual_{};
};

/// Remembers how many threads the process has.
class ThreadCensus {
public:
    ThreadCensus() {
        // The thread sanitizer starts a thread of its own together with the first.
        std::thread([this] { threads_ = Count() - 1; }).join();
    }

    /// The kernel lists a thread a little longer than a join waits for it, and announces its removal to nobody.
    bool ComesBack() const {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (Count() > threads_ && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Count() <= threads_;
    }

private:
    static std::ptrdiff_t Count() {
        using std::filesystem::directory_iterator;
        return std::distance(directory_iterator("/proc/self/task"), directory_iterator());
    }

    std::ptrdiff_t threads_ = 0;
};

}  // namespace Testing

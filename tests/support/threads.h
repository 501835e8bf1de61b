#pragma once

#include <pthread.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <thread>

#include <corvalux/base/non_copyable.h>

#include "support/usage.h"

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
        std::thread([this] { threads_ = ThreadsOf(getpid()) - 1; }).join();
    }

    /// The kernel lists a thread a little longer than a join waits for it, and announces its removal to nobody.
    bool ComesBack() const {
        return Eventually([this] { return ThreadsOf(getpid()) <= threads_; });
    }

private:
    std::int64_t threads_ = 0;
};

}  // namespace Testing

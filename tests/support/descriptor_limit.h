/*
 * Lowers the soft limit on descriptors for one scope, so that a test can make opening fail, and
 * then restores it.
 */
#pragma once

#include <fcntl.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <corvalux/base/non_copyable.h>
#include <corvalux/base/unique_fd.h>

namespace Testing {

inline int LowestFreeDescriptor() {
    return Common::UniqueFd(open("/dev/null", O_RDONLY | O_CLOEXEC)).Get();
}

/// While it lives, the process can open at most `spare` more descriptors.
class DescriptorLimit : Common::NonCopyable {
public:
    explicit DescriptorLimit(int spare) {
        EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &usual_), 0);
        // The limit bounds descriptor numbers, not their count: with 5 the lowest free and 2 to
        // spare it becomes 7, which leaves 5 and 6.
        const rlimit lowered{static_cast<rlim_t>(LowestFreeDescriptor() + spare), usual_.rlim_max};
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &usual_); }

private:
    rlimit usual_{};
};

}  // namespace Testing

/*
 * Checks opening, range locks and closing on one file in a temporary folder. Each Open call opens
 * the same path anew, so two descriptors of one process can compete for a lock as two processes
 * would.
 */
#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include <corvalux/platform/linux_support.h>

#include "support/temp_dir.h"

namespace {

class LinuxSupport : public testing::Test {
protected:
    int Open() const { return LinuxExOpen((dir.Path() + "/file").c_str(), O_RDWR | O_CREAT, 0600); }

    /// 0, or the errno value.
    static int Lock(int descriptor, int command, short type, off_t start, off_t length) {
        struct flock range = {type, SEEK_SET, start, length, 0};
        return LinuxExRangeLock(descriptor, command, &range) == 0 ? 0 : errno;
    }

    Testing::TempDir dir;
};

TEST_F(LinuxSupport, DescriptorIsNotInheritedByPrograms) {
    const int file = Open();
    EXPECT_EQ(fcntl(file, F_GETFD), FD_CLOEXEC);
    EXPECT_EQ(LinuxExClose(file), 0);
}

TEST_F(LinuxSupport, LockHoldsWithinOneProcessUntilItsOwnDescriptorCloses) {
    const int holder = Open();
    const int rival = Open();
    ASSERT_EQ(Lock(holder, F_SETLK, F_WRLCK, 0, 10), 0);

    // This would release a lock that belonged to the process.
    LinuxExClose(Open());
    // The holder has bytes 0 to 9, so byte 9 is refused even for reading, while byte 10 is free.
    EXPECT_EQ(Lock(rival, F_SETLK, F_RDLCK, 9, 1), EAGAIN);
    EXPECT_EQ(Lock(rival, F_SETLK, F_WRLCK, 10, 1), 0);

    // Length 0 reaches to the end of the file, so this range overlaps the holder's, and F_SETLKW
    // waits until the holder closes.
    std::thread waiter([rival] { EXPECT_EQ(Lock(rival, F_SETLKW, F_WRLCK, 0, 0), 0); });
    LinuxExClose(holder);
    waiter.join();
    LinuxExClose(rival);
}

TEST_F(LinuxSupport, OtherCommandsAreRefused) {
    const int file = Open();
    EXPECT_EQ(Lock(file, F_SETFD, F_WRLCK, 0, 0), EINVAL);
    LinuxExClose(file);
}

}  // namespace

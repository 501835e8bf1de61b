#include "core/network/socket_stopper.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "support/usage.h"

namespace Network {
namespace {

class SocketStopperPairTest : public testing::Test {
protected:
    SocketStopperPairTest() {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
        ours_.Reset(ends[0]);
        theirs_.Reset(ends[1]);
    }

    void TheySend() { ASSERT_EQ(write(theirs_.Get(), "x", 1), 1); }

    void FillOurOutput() {
        const char chunk[4096] = {};
        while (send(ours_.Get(), chunk, sizeof chunk, MSG_NOSIGNAL) > 0) {
        }
        ASSERT_EQ(errno, EAGAIN);
    }

    /// False, with the errno that the wait left.
    int FailureOfWait(WaitMode mode) {
        errno = 0;
        EXPECT_FALSE(pair_.Wait(ours_.Get(), mode));
        return errno;
    }

    Common::UniqueFd ours_;
    Common::UniqueFd theirs_;
    SocketStopperPair pair_{nullptr};
};

TEST_F(SocketStopperPairTest, BreakWithdrawsAStopSoThatWhatHasArrivedCanStillBeRead) {
    TheySend();
    pair_.Stop();
    pair_.Break();
    EXPECT_TRUE(pair_.Wait(ours_.Get(), WaitMode::Read));
    EXPECT_EQ(FailureOfWait(WaitMode::Write), EPIPE) << "even to a socket with room";
}

TEST_F(SocketStopperPairTest, BreakEndsAWaitForRoomWhileAReaderWaitsOnForData) {
    FillOurOutput();
    std::thread writer([&] { EXPECT_EQ(FailureOfWait(WaitMode::Write), EPIPE); });
    std::thread reader([&] { EXPECT_TRUE(pair_.Wait(ours_.Get(), WaitMode::Read)); });
    ASSERT_TRUE(Testing::ComesToRest(getpid()));

    pair_.Break();
    writer.join();
    EXPECT_TRUE(Testing::ComesToRest(getpid()));
    TheySend();
    reader.join();
}

}  // namespace
}  // namespace Network

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include <corvalux/platform/log.h>

#include "base/scope_exit.h"
#include "manual_loop.h"
#include "support/descriptor_limit.h"

namespace {
bool socketNamesAreUnreadable = false;
}

// Takes the place of the C library's in this program, since nothing else makes it fail on a good socket.
extern "C" int getsockname(int fd, sockaddr* address, socklen_t* length) noexcept {
    if (socketNamesAreUnreadable) {
        errno = ENOBUFS;
        return -1;
    }
    return static_cast<int>(syscall(SYS_getsockname, fd, address, length));
}

namespace Corvalux::Libevent {
namespace {

using Testing::RawPeer;

TEST(Listener, AcceptedSocketIsCloseOnExecAndSendsWithoutDelay) {
    ManualLoop loop;
    const RawPeer peer(loop.Listen());
    const int fd = Testing::LowestFreeDescriptor();
    EXPECT_EQ(loop.RunUntilHeard("peerConnected"), (History{{"peerConnected"}}));

    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC);
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    EXPECT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_NE(noDelay, 0);
}

TEST(Listener, GoesOnAfterACancelAndEndsWithAFree) {
    ManualLoop loop;
    const Socket::Address address = loop.Listen();
    loop.io.Cancel(loop.listener, loop.Note("cancel"));
    loop.RunUntilHeard("cancel");
    RawPeer peer(address);
    loop.RunUntilHeard("peerConnected");

    loop.io.FreeNode(loop.listener, loop.Note("free"));
    loop.RunUntilHeard("free");
    EXPECT_THROW(RawPeer{address}, std::system_error);
    loop.io.Send(loop.accepted, Text("!"), loop.Note("send"));
    loop.RunUntilHeard("send");
    EXPECT_EQ(peer.Read(1)[0], '!');
}

TEST(Listener, FailureToListenIsReportedAndLeavesNothingOpen) {
    ManualLoop loop;
    const Testing::RawListener taken;
    const Socket::Address anyPort = Socket::Address::LoopbackIPv4(0);
    const int firstFree = Testing::LowestFreeDescriptor();
    Socket::Address bound;
    const auto listen = [&](const Socket::Address& address) {
        return loop.io.AddListener(address, &bound, {}, {}, loop.Note("listen"));
    };
    const auto expectFailure = [&](const Errors::Entry& failure) {
        EXPECT_EQ(loop.RunUntilHeard("listen"), (History{{"listen", failure.code}}));
        EXPECT_TRUE(bound.IsEmpty());
        EXPECT_EQ(Testing::LowestFreeDescriptor(), firstFree);
    };

    listen(taken.Address());
    expectFailure(Errors::BindListenerFailed);
    EXPECT_THAT(Common::Describe(loop.lastFailure), testing::HasSubstr("port " + std::to_string(taken.Port())));

    loop.io.Cancel(listen(anyPort));
    expectFailure(Errors::ListeningCanceled);
    loop.io.FreeNode(listen(anyPort));
    expectFailure(Errors::NodeFreed);

    socketNamesAreUnreadable = true;
    listen(anyPort);
    expectFailure(Errors::GetIpv4SocketNameFailed);
    socketNamesAreUnreadable = false;
}

TEST(Listener, SocketIsClosedIfItsOwnerThrows) {
    ManualLoop loop;
    const ListenCallback callbacks{[] { return std::pair(std::uint64_t{1}, SocketEventFn()); },
                                   [&](std::uint64_t, IoBase*, NodeId node) {
                                       loop.accepted = node;
                                       throw std::bad_alloc();
                                   }};
    Socket::Address bound;
    loop.io.AddListener(Socket::Address::LoopbackIPv4(0), &bound, {}, callbacks, loop.Note("listen"));
    loop.RunUntilHeard("listen");
    RawPeer peer(bound);
    loop.RunUntil([&] { return loop.accepted != 0; });
    EXPECT_TRUE(peer.WaitForEnd());
}

TEST(Listener, PausesWhileThereIsNoDescriptorAndThenAcceptsAgain) {
    std::vector<std::string> lines;
    Logging_SetSink([&](const Logging::Record& record) { lines.emplace_back(record.text); });
    const Common::ScopeExit unsink([] { Logging_SetSink({}); });
    ManualLoop loop;
    const Socket::Address address = loop.Listen();
    const RawPeer first(address);
    loop.RunUntilHeard("peerConnected");
    const RawPeer second(address);

    std::optional<Testing::DescriptorLimit> exhausted(0);
    loop.io.Dispatch();
    // A listener that spun would be through these steps in no time; one that pauses sleeps before each.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        loop.io.Dispatch();
    }
    const auto slept = std::chrono::steady_clock::now() - start;
    exhausted.reset();

    EXPECT_GT(slept, std::chrono::milliseconds(50));
    EXPECT_THAT(lines, testing::ElementsAre("[Corvalux] Internal error: 24, Too many open files"));
    EXPECT_EQ(loop.RunUntilHeard("peerConnected"), (History{{"peerConnected"}}));
}

}  // namespace
}  // namespace Corvalux::Libevent

#include "ipc/transport/api.h"

#include <filesystem>
#include <thread>

#include "manual_loop.h"
#include "support/descriptor_limit.h"
#include "support/inbox.h"

namespace Corvalux::Libevent {
namespace {

using Testing::Inbox;
using Testing::RawListener;

SocketInfo Connect(Api& api, const RawListener& server, SocketEventFn onEvent = {}) {
    Inbox<SocketInfo> sockets;
    api.Connect(7, server.Address(), 0, {}, std::move(onEvent), [&](SocketInfo socket, const Common::Error& error) {
        EXPECT_OK(error);
        EXPECT_TRUE(IoBase::OnLoopThread());
        sockets.Put(socket);
    });
    return sockets.Take();
}

std::ptrdiff_t OpenDescriptors() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
}

TEST(Api, HandsOutTheLoopsOfEveryStartInTurn) {
    const RawListener server;
    Api api;
    ASSERT_OK(api.Init(false));
    ASSERT_OK(api.StartLoops(1));
    ASSERT_OK(api.StartLoops(2));

    std::vector<IoBase*> loops;
    for (NodeId expected = 1; expected <= 6; ++expected) {
        const SocketInfo socket = Connect(api, server);
        EXPECT_EQ(socket.node, expected);
        EXPECT_EQ(socket.tag, 7U);
        EXPECT_EQ(socket.address, server.Address());
        loops.push_back(socket.io);
    }
    EXPECT_THAT(loops, testing::ElementsAre(loops[0], loops[1], loops[2], loops[0], loops[1], loops[2]));
    EXPECT_TRUE(loops[0] != loops[1] && loops[1] != loops[2] && loops[2] != loops[0]);
    EXPECT_FALSE(IoBase::OnLoopThread());
}

TEST(Api, StoppingAListenerFreesItsPortAndMayBeRepeated) {
    Inbox<Socket::Address> bound;
    Inbox<Common::Error> closed;
    Api api;
    ASSERT_OK(api.StartLoops(1));
    const StopListening stop = api.Listen(Socket::Address::LoopbackIPv4(0), {}, {},
                                          [&](Socket::Address address, const Common::Error&) { bound.Put(address); });
    const Socket::Address address = bound.Take();
    EXPECT_NE(address.GetPort(), 0);
    EXPECT_THROW(RawListener{address}, std::system_error);

    stop(closed.Callback());
    EXPECT_OK(closed.Take());
    EXPECT_THROW(Testing::RawPeer{address}, std::system_error);
    stop();
}

TEST(Api, TearDownClosesEverythingAndAFreshStartWorks) {
    const RawListener server;
    Inbox<Common::Error> results;
    Api api;
    const std::ptrdiff_t descriptors = OpenDescriptors();
    for (int round = 0; round < 2; ++round) {
        ASSERT_OK(api.Init(true));
        ASSERT_OK(api.StartLoops(2));
        EXPECT_FALSE(Api::IsStopped());
        const SocketInfo socket = Connect(api, server, [&](std::uint64_t, NodeId, SockEvt event, Common::Error error) {
            if (event == SockEvt::Closed) {
                results.Put(error);
            }
        });

        ASSERT_OK(api.TearDown());
        EXPECT_TRUE(Api::IsStopped());
        ASSERT_FALSE(results.IsEmpty());
        EXPECT_CODE(results.Take(), Errors::IoShutdown.code);
        EXPECT_EQ(OpenDescriptors(), descriptors);

        socket.io->Send(socket.node, Text("late"), results.Callback());
        EXPECT_CODE(results.Take(), Errors::InvalidHandleSpecified.code);
    }
}

TEST(Api, NewApiIsNotStoppedByTheTearDownOfAnEarlierOne) {
    {
        Api earlier;
        ASSERT_OK(earlier.TearDown());
        EXPECT_TRUE(Api::IsStopped());
    }
    const Api fresh;
    EXPECT_FALSE(Api::IsStopped());
}

TEST(Api, PoolWithoutLoopsFailsAtOnce) {
    Api api;
    ASSERT_OK(api.TearDown());
    ASSERT_OK(api.StartLoops(0));
    EXPECT_FALSE(Api::IsStopped());

    std::vector<std::uint32_t> codes;
    const Socket::Address address = Socket::Address::LoopbackIPv4(1);
    api.Connect(1, address, 0, {}, {}, [&](const SocketInfo& socket, const Common::Error& error) {
        EXPECT_EQ(socket.node, 0U);
        codes.push_back(error.Code());
    });
    api.Listen(address, {}, {},
               [&](const Socket::Address&, const Common::Error& error) { codes.push_back(error.Code()); })();
    EXPECT_EQ(codes, std::vector(2, Errors::LibeventShutDown.code));
}

TEST(Api, LoopThatCannotBeBuiltIsAnErrorAndTheOthersRunOn) {
    const RawListener server;
    Api api;
    ASSERT_OK(api.StartLoops(1));
    const auto startWith = [&](int spare) {
        const Testing::DescriptorLimit limit(spare);
        return Testing::Thrown([&] { api.StartLoops(1); });
    };
    for (int spare = 3; spare >= 0; --spare) {
        const Common::Error error = startWith(spare);
        EXPECT_CODE(error, Errors::CreateEventLoopFailed.code);
        EXPECT_EQ(error.Cause().Head()->GetNumber("code"), std::uint64_t{EMFILE});
    }
    EXPECT_EQ(Connect(api, server).io, Connect(api, server).io);
}

TEST(Api, EveryPostCompletesOnceWhileSocketsAreFreedAndLoopsTornDown) {
    const RawListener server;
    Api api;
    for (int round = 0; round < 20; ++round) {
        ASSERT_OK(api.StartLoops(2));
        const SocketInfo sockets[] = {Connect(api, server), Connect(api, server)};
        std::atomic<int> posted = 0;
        std::atomic<int> completed = 0;
        std::vector<std::jthread> posters;
        for (const SocketInfo& socket : sockets) {
            posters.emplace_back([&, socket] {
                for (int i = 0; i < 1000; ++i, ++posted) {
                    socket.io->Send(socket.node, Text("x"), [&](const Common::Error&) { ++completed; });
                    posted.notify_one();
                }
            });
        }
        posters.emplace_back([&] {
            for (int i = 0; i < 10; ++i, ++posted) {
                api.Connect(1, server.Address(), 0, {}, {},
                            [&](const SocketInfo&, const Common::Error&) { ++completed; });
            }
        });
        posted.wait(0);
        sockets[0].io->FreeNode(sockets[0].node);
        ASSERT_OK(api.TearDown());
        posters.clear();
        ASSERT_EQ(completed, posted);
    }
}

}  // namespace
}  // namespace Corvalux::Libevent

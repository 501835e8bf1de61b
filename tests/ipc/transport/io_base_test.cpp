#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>

#include <cstring>
#include <functional>
#include <thread>

#include "ipc/transport/socket_error.h"
#include "manual_loop.h"

namespace Corvalux::Libevent {
namespace {

using Testing::RawListener;
using Testing::RawPeer;

/// A loop with one outgoing connection, whose other end the test plays.
struct Connected : ManualLoop {
    Connected() { EXPECT_EQ(RunUntilHeard("Connected"), (History{{"connect"}, {"Connected"}})); }

    RawPeer Open() {
        node = Connect(server.Address());
        io.Dispatch();
        return server.Accept();
    }

    RawListener server;
    NodeId node = 0;
    RawPeer peer = Open();
};

std::string ReadText(RawPeer& peer, std::size_t size) {
    return std::string(Common::AsText(peer.Read(size)));
}

TEST(IoBase, ReceivesFillTheirBuffersInOrderHoweverTheBytesArrive) {
    Connected loop;
    Imp::BufferList first = {Imp::BufferRef::Allocate(6), {}, Imp::BufferRef::Allocate(12)};
    first[0].Append(Common::AsBytes(">>"));
    Imp::BufferList second = Room(3);
    loop.io.Recv(loop.node, first, loop.Note("first"));
    loop.io.Recv(loop.node, second, loop.Note("second"));

    loop.peer.Write(Common::AsBytes("0123456789"));
    loop.RunUntil([&] { return first[2].size == 6; });
    EXPECT_EQ(loop.history, History{});

    loop.peer.Write(Common::AsBytes("abcdefXYZrest"));
    EXPECT_EQ(loop.RunUntilHeard("second"), (History{{"first"}, {"second"}}));
    EXPECT_EQ(TextOf(first) + TextOf(second), ">>0123456789abcdefXYZ");

    Imp::BufferList third = Room(4);
    loop.io.Recv(loop.node, third, loop.Note("third"));
    loop.RunUntilHeard("third");
    EXPECT_EQ(TextOf(third), "rest");
}

TEST(IoBase, WhatCannotBePostedFailsBeforeTheCallReturns) {
    Connected loop;
    Imp::BufferList none;
    Imp::BufferList full = Text("full");
    loop.io.Recv(loop.node, none, loop.Note("none"));
    loop.io.Recv(loop.node, full, loop.Note("full"));
    const std::uint32_t noRoom = Errors::ReceiveBufferFull.code;
    EXPECT_EQ(loop.history, (History{{"none", noRoom}, {"full", noRoom}}));

    loop.io.FreeNode(loop.node, loop.Note("free"));
    loop.RunUntilHeard("free");
    loop.Listen();
    Imp::BufferList room = Room(1);
    loop.io.Connect(loop.node, 0, loop.Note("post"), loop.server.Address());
    loop.io.Recv(loop.node, room, loop.Note("post"));
    loop.io.Send(loop.node, full, loop.Note("post"));
    loop.io.Send(loop.listener, full, loop.Note("post"));
    loop.io.Cancel(loop.node, loop.Note("post"));
    loop.io.FreeNode(loop.node, loop.Note("post"));
    loop.io.DrainAndFree(loop.node, 0, loop.Note("post"));
    EXPECT_EQ(loop.history, History(7, {"post", Errors::InvalidHandleSpecified.code}));
}

TEST(IoBase, EachWayOfEndingReportsInItsOwnOrder) {
    const std::uint32_t canceled = Errors::IoCanceled.code;
    const std::uint32_t freed = Errors::NodeFreed.code;
    const std::uint32_t shutDown = Errors::IoShutdown.code;
    const std::uint32_t gone = Errors::PeerDisconnected.code;
    const std::uint32_t reason = 0x1234;
    const struct {
        const char* name;
        std::function<void(Connected&)> end;
        History expected;
    } cases[] = {
        {"cancel",
         [](Connected& loop) { loop.io.Cancel(loop.node, loop.Note("end")); },
         {{"send", canceled}, {"recv", canceled}, {"end"}, {"Closed", canceled}}},
        {"free",
         [](Connected& loop) { loop.io.FreeNode(loop.node, loop.Note("end")); },
         {{"send", freed}, {"recv", freed}, {"end"}}},
        {"drain",
         [](Connected& loop) { loop.io.DrainAndFree(loop.node, 60000, loop.Note("end")); },
         {{"send"}, {"recv", freed}, {"end"}}},
        {"abort",
         [](Connected& loop) { loop.io.Abort(loop.node, Common::Error(reason, Common::Here())); },
         {{"send", reason}, {"recv", reason}, {"Closed", reason}}},
        {"stop",
         [](Connected& loop) { loop.io.Stop(loop.Note("end")); },
         {{"send", shutDown}, {"recv", shutDown}, {"end"}, {"Closed", shutDown}}},
        {"end of stream", [](Connected& loop) { loop.peer.EndOutput(); }, {{"send"}, {"recv", gone}, {"Closed", gone}}},
        {"reset",
         [](Connected& loop) { loop.peer.Reset(); },
         {{"send"}, {"recv", kSocketErrorCode}, {"Closed", kSocketErrorCode}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Imp::BufferList room = Room(1);
        Connected loop;
        loop.io.Recv(loop.node, room, loop.Note("recv"));
        loop.io.Send(loop.node, Text("x"), loop.Note("send"));
        test.end(loop);
        loop.RunUntil([&] { return loop.history.size() >= test.expected.size(); });
        loop.Step();
        EXPECT_EQ(loop.history, test.expected);
    }
}

// A receive that a completion posts is served at once, but never ahead of an event that waits to be heard.
TEST(IoBase, ReceivePostedAsTheSocketEndsCompletesAfterItsEvent) {
    const std::uint32_t canceled = Errors::IoCanceled.code;
    Connected loop;
    Imp::BufferList first = Room(1);
    Imp::BufferList second = Room(1);
    loop.io.Recv(loop.node, first, [&](const Common::Error& error) {
        loop.Note("first")(error);
        loop.io.Recv(loop.node, second, loop.Note("second"));
    });
    loop.io.Cancel(loop.node);
    EXPECT_EQ(loop.RunUntilHeard("second"), (History{{"first", canceled}, {"Closed", canceled}, {"second", canceled}}));
}

// What one read brought serves a chain of receives, each after the send posted before it. A step ends after a bounded
// number of them and writes what they answered, so that the peer can begin on it while the rest are served.
TEST(IoBase, ChainedReceivesAreServedInOrderAndEachStepWritesWhatItsTurnsAnswered) {
    Connected loop;
    const std::string text = Pattern(300);
    std::string received;
    Imp::BufferList room = Room(1);
    std::function<void(const Common::Error&)> next = [&](const Common::Error& error) {
        loop.Note("recv")(error);
        received += TextOf(room);
        if (!error && received.size() < text.size()) {
            loop.io.Send(loop.node, Text("s"), loop.Note("send"));
            room = Room(1);
            loop.io.Recv(loop.node, room, next);
        }
    };
    loop.peer.Write(Common::AsBytes(text));
    loop.io.Recv(loop.node, room, next);
    loop.RunUntil([&] { return !received.empty(); });
    const std::size_t firstStep = received.size();
    EXPECT_LE(firstStep, 100U);
    EXPECT_EQ(ReadText(loop.peer, firstStep - 1), std::string(firstStep - 1, 's'));

    loop.RunUntil([&] { return received.size() == text.size() || loop.lastFailure; });
    EXPECT_EQ(received, text);
    History expected;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i > 0) {
            expected.push_back({"send"});
        }
        expected.push_back({"recv"});
    }
    EXPECT_EQ(loop.history, expected);
    EXPECT_EQ(ReadText(loop.peer, text.size() - firstStep), std::string(text.size() - firstStep, 's'));
}

// The turns of a step are each socket's own: one socket's chain does not cut another's short.
TEST(IoBase, EachSocketHasItsOwnTurnsInAStep) {
    struct Chain {
        NodeId node;
        std::string received;
        Imp::BufferList room = Room(1);
        Imp::DoneFn next;
    };
    const std::string text = Pattern(150);
    Connected loop;
    const NodeId first = loop.node;
    RawPeer secondPeer = loop.Open();
    loop.RunUntilHeard("Connected");
    Chain chains[] = {{first}, {loop.node}};
    for (Chain& chain : chains) {
        chain.next = [&loop, &chain, &text](const Common::Error& error) {
            chain.received += TextOf(chain.room);
            if (!error && chain.received.size() < text.size()) {
                chain.room = Room(1);
                loop.io.Recv(chain.node, chain.room, chain.next);
            }
        };
    }
    loop.peer.Write(Common::AsBytes(text));
    secondPeer.Write(Common::AsBytes(text));
    // The sockets read the bytes before anybody asks for them.
    for (int i = 0; i < 3; ++i) {
        loop.Step();
    }
    for (Chain& chain : chains) {
        loop.io.Recv(chain.node, chain.room, chain.next);
    }
    loop.io.Dispatch();
    EXPECT_EQ(chains[0].received.size(), 100U);
    EXPECT_EQ(chains[1].received.size(), 100U);
    loop.RunUntil([&] { return chains[0].received.size() + chains[1].received.size() == 2 * text.size(); });
    EXPECT_EQ(chains[0].received, text);
    EXPECT_EQ(chains[1].received, text);
}

TEST(IoBase, CancelledSocketStaysOpenAndFailsEverythingUntilItIsFreed) {
    Connected loop;
    loop.io.Cancel(loop.node);
    loop.RunUntilHeard("Closed");
    loop.io.Send(loop.node, Text("x"), loop.Note("send"));
    EXPECT_EQ(loop.RunUntilHeard("send"), (History{{"send", Errors::IoCanceled.code}}));
    pollfd state{loop.peer.Fd(), POLLIN, 0};
    EXPECT_EQ(poll(&state, 1, 0), 0);

    loop.io.FreeNode(loop.node, loop.Note("free"));
    EXPECT_EQ(loop.RunUntilHeard("free"), (History{{"free"}}));
    EXPECT_TRUE(loop.peer.WaitForEnd());
}

TEST(IoBase, BytesThatCameBeforeTheEndAreDeliveredFirst) {
    Connected loop;
    loop.peer.Write(Common::AsBytes("whole, cut"));
    loop.peer.Close();
    for (int i = 0; i < 3; ++i) {
        loop.Step();
    }
    EXPECT_EQ(loop.history, History{});

    Imp::BufferList whole = Room(5);
    Imp::BufferList cut = Room(50);
    loop.io.Recv(loop.node, whole, loop.Note("whole"));
    loop.io.Recv(loop.node, cut, loop.Note("cut"));
    const std::uint32_t gone = Errors::PeerDisconnected.code;
    EXPECT_EQ(loop.RunUntilHeard("Closed"), (History{{"whole"}, {"cut", gone}, {"Closed", gone}}));
    EXPECT_EQ(TextOf(whole), "whole");
}

// SIGPIPE is neither blocked nor ignored here, so raising it would end the test.
TEST(IoBase, WritingToAPeerThatHasGoneLosesNoInput) {
    Connected loop;
    loop.peer.Write(Common::AsBytes("last words"));
    loop.peer.Close();
    while (!loop.lastFailure) {
        loop.io.Send(loop.node, Text("anybody there?"), loop.Note("send"));
        loop.RunUntilHeard("send");
    }
    EXPECT_CODE(loop.lastFailure, Errors::PeerDisconnected.code);

    Imp::BufferList words = Room(10);
    loop.io.Recv(loop.node, words, loop.Note("recv"));
    EXPECT_EQ(loop.RunUntilHeard("Closed"), (History{{"recv"}, {"Closed", Errors::PeerDisconnected.code}}));
    EXPECT_EQ(TextOf(words), "last words");
}

TEST(IoBase, SendsWaitForTheConnectionAndThenLeaveInOneSegment) {
    ManualLoop loop;
    RawListener server;
    const NodeId node = loop.Connect(server.Address());
    loop.io.Connect(node, 0, loop.Note("again"), server.Address());
    loop.io.Send(node, Text("one "), loop.Note("one"));
    loop.io.Send(node, {{}, {}}, loop.Note("empty"));
    loop.io.Send(node, Text("two "),
                 [&](const Common::Error&) { loop.io.Send(node, Text("three"), loop.Note("three")); });
    EXPECT_EQ(
        loop.RunUntilHeard("three"),
        (History{
            {"again", Errors::ConnectionInProgress.code}, {"connect"}, {"one"}, {"empty"}, {"Connected"}, {"three"}}));

    RawPeer peer = server.Accept();
    EXPECT_EQ(ReadText(peer, 13), "one two three");
    tcp_info info{};
    socklen_t length = sizeof info;
    ASSERT_EQ(getsockopt(peer.Fd(), IPPROTO_TCP, TCP_INFO, &info, &length), 0);
    EXPECT_EQ(info.tcpi_data_segs_in, 1U);
}

// The loop hands its own sends straight to the socket, but never past one that another thread posted before.
TEST(IoBase, SendOfTheLoopsOwnGoesOutBehindWhatAnotherThreadPostedBefore) {
    Connected loop;
    loop.io.Send(loop.node, Text("first "), [&](const Common::Error&) {
        std::jthread([&] { loop.io.Send(loop.node, Text("second "), {}); }).join();
        loop.io.Send(loop.node, Text("third "), {});
        loop.io.Send(loop.node, Text("fourth"), loop.Note("fourth"));
    });
    loop.RunUntilHeard("fourth");
    EXPECT_EQ(ReadText(loop.peer, 25), "first second third fourth");
}

TEST(IoBase, FailedConnectSaysWhy) {
    ManualLoop loop;
    RawListener server;
    // The near end of a connection holds its port, and yet nothing listens on it.
    const RawPeer holder(server.Address());
    sockaddr_in closed{};
    socklen_t length = sizeof closed;
    ASSERT_EQ(getsockname(holder.Fd(), reinterpret_cast<sockaddr*>(&closed), &length), 0);

    loop.Connect(Socket::Address(&closed, length));
    EXPECT_EQ(loop.RunUntilHeard("Closed"), (History{{"connect", kSocketErrorCode}, {"Closed", kSocketErrorCode}}));
    EXPECT_EQ(loop.lastFailure.Head()->GetNumber("Code"), std::uint64_t{ECONNREFUSED});
    EXPECT_EQ(loop.lastFailure.Text(), u"SocketError: Connection refused");
    EXPECT_EQ(loop.lastFailure.Head()->GetFieldNames(), "Code,$module");

    // One that cannot even start leaves the node fit for another try.
    const NodeId node = loop.Connect(Socket::Address());
    EXPECT_EQ(loop.RunUntilHeard("connect"), (History{{"connect", Errors::ConnectionFailed.code}}));
    loop.io.Connect(node, 0, loop.Note("connect"), server.Address());
    EXPECT_EQ(loop.RunUntilHeard("connect"), (History{{"connect"}, {"Connected"}}));
}

TEST(IoBase, StopFailsWhatIsPendingAndASecondStopCompletesAtOnce) {
    ManualLoop loop;
    const RawListener server;
    loop.Connect(server.Address());
    loop.io.AddListener(Socket::Address::LoopbackIPv4(0), nullptr, {}, {}, loop.Note("listen"));
    loop.io.Stop(loop.Note("stop"));
    const std::uint32_t shutDown = Errors::IoShutdown.code;
    EXPECT_EQ(loop.RunUntilHeard("stop"),
              (History{{"connect", shutDown}, {"listen", shutDown}, {"stop"}, {"Closed", shutDown}}));

    loop.io.Stop(loop.Note("stop"));
    EXPECT_EQ(loop.history, (History{{"stop"}}));
    EXPECT_EQ(loop.io.AddSocket(1, {}, {}), 0U);
}

TEST(IoBase, CompletionThatThrowsCostsNoOtherItsTurn) {
    Connected loop;
    loop.io.Send(loop.node, Text("a"), [](const Common::Error&) { throw std::runtime_error("careless"); });
    loop.io.Send(loop.node, Text("b"), [](const Common::Error&) { throw 42; });
    loop.io.Send(loop.node, Text("c"), loop.Note("third"));
    EXPECT_EQ(loop.RunUntilHeard("third"), (History{{"third"}}));
    EXPECT_EQ(ReadText(loop.peer, 3), "abc");
}

TEST(IoBase, DrainLetsOutAllThatWasSentEvenIfTheSenderReusesItsBuffers) {
    Connected loop;
    std::string expected;
    for (const std::size_t size : {5 * kMiB, 8000UL, 8000UL, 8000UL, 16384UL, 16385UL, 1UL, 100000UL}) {
        const Imp::BufferList bytes = Text(Pattern(size));
        expected += TextOf(bytes);
        loop.io.Send(loop.node, bytes,
                     [bytes](const Common::Error&) { std::memset(bytes[0].data.get(), 0, bytes[0].size); });
    }
    loop.io.DrainAndFree(loop.node, 60000, loop.Note("drained"));
    // Input that nobody reads must not turn the close into a reset.
    loop.peer.Write(Common::AsBytes("unread"));
    loop.Step();
    EXPECT_EQ(loop.history, History{});

    const std::jthread reader([&] {
        EXPECT_TRUE(ReadText(loop.peer, expected.size()) == expected);
        char next = 0;
        EXPECT_EQ(recv(loop.peer.Fd(), &next, 1, 0), 0);
    });
    EXPECT_EQ(loop.RunUntilHeard("drained"), (History{{"drained"}}));
}

TEST(IoBase, DrainGivesUpOnAPeerThatDoesNotReadOrHasGone) {
    for (const bool gone : {false, true}) {
        Connected loop;
        loop.io.Send(loop.node, Imp::BufferList(64, Text(Pattern(kMiB / 4))[0]), {});
        loop.io.DrainAndFree(loop.node, gone ? 3600000 : 20, loop.Note("drained"));
        loop.Step();
        if (gone) {
            loop.peer.Reset();
        }
        EXPECT_EQ(loop.RunUntilHeard("drained"), (History{{"drained"}}));
    }
}

}  // namespace
}  // namespace Corvalux::Libevent

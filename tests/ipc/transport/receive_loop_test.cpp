#include "ipc/transport/receive_loop.h"

#include <unistd.h>

#include <array>
#include <thread>

#include <corvalux/ipc/message/packet_prefix.h>

#include "base/little_endian.h"
#include "ipc/message/record.h"
#include "ipc/message/system_messages.h"
#include "ipc/transport/api.h"
#include "ipc/transport/socket_error.h"
#include "manual_loop.h"
#include "support/usage.h"

namespace Corvalux::Libevent {
namespace {

using Detail::RecvMode;
using Detail::ReplyFn;
using Imp::Message;
using Libevent::CallBounds;
using Testing::PacketOf;
using Testing::RawPeer;

const Common::Guid kSession = Common::Guid::New();

Message Request(const std::string& route, std::string_view body = {}) {
    Message message(route, kSession);
    message.AddBody(body);
    return message;
}

/// A receive loop on an accepted socket. Each message is heard under its route, and then given to `handler`.
struct Receiving : ManualLoop {
    /// Each status that the loop reads is heard as "status", with its result's code.
    explicit Receiving(RecvMode mode = RecvMode::Server, CallBounds bounds = {}) {
        RunUntilHeard("peerConnected");
        Detail::Recv(
            {.node = accepted, .io = &io}, mode,
            [this](Message message, ReplyFn send, Imp::DoneFn done) {
                history.push_back({message.Route()});
                handler(message, send, done);
            },
            [this, ended = &endedWith](const Common::Error& reason) {
                if (whenEnded) {
                    whenEnded();
                }
                // Read from the callback only after that, so that a loop which has freed it meanwhile is caught.
                ended->push_back(reason.Code());
            },
            [this](const Common::Guid& request, const Common::Error& result) {
                history.push_back({"status", result.Code()});
                statusFor.push_back(request);
            },
            bounds);
    }
    // The loop's last steps tell `endedWith` and `history`, which must outlive them.
    ~Receiving() { StopLoop(); }

    /// Sends the packets in one write, steps until all are handled, and gives the routes of all that came back.
    std::vector<std::string> Exchange(const std::vector<Common::Bytes>& packets) {
        Common::Bytes bytes;
        for (const Common::Bytes& packet : packets) {
            bytes.insert(bytes.end(), packet.begin(), packet.end());
        }
        peer.Write(bytes);
        peer.EndOutput();
        RunUntil([&] { return HasHeard("peerClosed"); });
        Step();
        std::vector<std::string> routes;
        while (const auto answer = peer.ReceiveUnlessEnded()) {
            answers.push_back(*answer);
            routes.push_back(answer->Route());
        }
        return routes;
    }

    /// Steps until the loop closes the socket, and gives the routes of all that the peer read before it.
    std::vector<std::string> StepUntilClosed() {
        std::atomic<bool> closed = false;
        std::vector<std::string> routes;
        const std::jthread reader([&] {
            while (const auto answer = peer.ReceiveUnlessEnded()) {
                routes.push_back(answer->Route());
            }
            closed = true;
        });
        while (!closed) {
            Step();
        }
        return routes;
    }

    Common::Error StatusFor(const Message& request, std::size_t answer) {
        Common::Guid id;
        Common::Error result;
        EXPECT_OK(Imp::ParseStatusMessage(answers.at(answer), id, result));
        EXPECT_EQ(id, request.Id());
        return result;
    }

    Detail::RecvHandler handler = [](const Message&, const ReplyFn&, const Imp::DoneFn& done) { done({}); };
    std::vector<Common::Guid> statusFor;
    /// What the loop's owner does as it hears of the end.
    std::function<void()> whenEnded;
    /// What the loop's owner heard when it ended.
    std::vector<std::uint32_t> endedWith;
    RawPeer peer{Listen()};
    std::vector<Message> answers;
};

using Routes = std::vector<std::string>;
const Heard kEnded{"peerClosed", Errors::PeerDisconnected.code};

/// A receive loop asks the process's transport whether it still runs, so each test has a transport of its own.
class ReceiveLoop : public testing::Test {
protected:
    Api transport_;
};

TEST_F(ReceiveLoop, RequestGetsItsAckThenItsRepliesThenItsStatus) {
    Receiving loop;
    loop.handler = [](const Message& message, const ReplyFn& send, const Imp::DoneFn& done) {
        send(Request("/echo", message.GetMeta(0)->value + message.BodyText()), {});
        done(Common::Error(0x1234, Common::Here()));
    };
    Message request = Request("/request", " and body");
    request.AddMeta("key", "meta");
    ASSERT_EQ(loop.Exchange({PacketOf(request)}), (Routes{"/sys/ack", "/echo", "/sys/status"}));

    Common::Guid acknowledged;
    EXPECT_OK(Imp::ParseAckMessage(loop.answers[0], acknowledged));
    EXPECT_EQ(acknowledged, request.Id());
    EXPECT_EQ(loop.answers[1].BodyText(), "meta and body");
    EXPECT_CODE(loop.StatusFor(request, 2), 0x1234);
}

/// The packet of the message, with its only meta entry's key length made too large for the meta bytes.
Common::Bytes WithDamagedMeta(Message message) {
    message.AddMeta("k", "v");
    Common::Bytes packet = PacketOf(message);
    const std::size_t entryAt = sizeof(Imp::PacketPrefix) + Ipc_ImpMessage::kRouteOffset + message.Route().size();
    Common::Store(&packet[entryAt], std::uint32_t{1000});
    return packet;
}

TEST_F(ReceiveLoop, OnlyAServerAnswersRequestsAndBothAnswerPings) {
    Message pingWithMeta = Imp::MakePingMessage(kSession);
    pingWithMeta.AddMeta("k", "v");
    for (const RecvMode mode : {RecvMode::Server, RecvMode::Client}) {
        Receiving loop(mode);
        const Routes answers = loop.Exchange({PacketOf(Request("/sys/ack")), PacketOf(Request("/sys/status")),
                                              PacketOf(Request("/sys/pong")), PacketOf(Imp::MakePingMessage(kSession)),
                                              PacketOf(pingWithMeta), PacketOf(Request("/request"))});
        const bool server = mode == RecvMode::Server;
        ASSERT_EQ(answers, (server ? Routes{"/sys/pong", "/sys/pong", "/sys/ack", "/sys/status"}
                                   : Routes{"/sys/pong", "/sys/pong"}));
        EXPECT_EQ(loop.answers[0].Session(), kSession);
        EXPECT_EQ(loop.answers[1].Session(), kSession);
        const History heard = server ? History{{"/sys/ack"}, {"/sys/status"}, {"/sys/pong"}, {"/request"}, kEnded}
                                     : History{{"status", Imp::kNoPayloadCode}, {"/sys/pong"}, {"/request"}, kEnded};
        EXPECT_EQ(loop.history, heard);
    }
}

TEST_F(ReceiveLoop, PingWithDamagedMetaIsRefusedAsAnyPacketThatDoesNotParse) {
    const Message ping = Imp::MakePingMessage(kSession);
    Receiving loop;
    ASSERT_EQ(loop.Exchange({WithDamagedMeta(ping)}), Routes{"/sys/status"});
    EXPECT_CODE(loop.StatusFor(ping, 0), Errors::UnexpectedEndOfStream.code);
}

TEST_F(ReceiveLoop, ClientDropsAcksAndHearsWhatEachStatusSays) {
    const Message first = Request("/first");
    const Message second = Request("/second");
    Message withMeta = Imp::MakeStatusMessage(first, Common::Success);
    withMeta.AddMeta("k", "v");
    Message ackWithMeta = Imp::MakeAckMessage(first);
    ackWithMeta.AddMeta("k", "v");
    Receiving loop(RecvMode::Client);
    const Routes answers =
        loop.Exchange({PacketOf(Imp::MakeAckMessage(first)), PacketOf(Imp::MakeStatusMessage(first, Common::Success)),
                       PacketOf(Imp::MakeStatusMessage(second, Common::Error(0x1234, Common::Here()))),
                       PacketOf(withMeta), PacketOf(ackWithMeta), WithDamagedMeta(Imp::MakeStatusMessage(second, {})),
                       PacketOf(Request("/sys/status", "too short")), PacketOf(Request("/sys/status")),
                       PacketOf(Request("/request"))});
    EXPECT_EQ(answers, Routes{});
    EXPECT_EQ(loop.history, (History{{"status", 0},
                                     {"status", 0x1234},
                                     {"status", 0},
                                     {"status", Errors::UnexpectedEndOfStream.code},
                                     {"status", Imp::kNoPayloadCode},
                                     {"/request"},
                                     kEnded}));
    EXPECT_EQ(loop.statusFor, (std::vector<Common::Guid>{first.Id(), second.Id(), first.Id(), {}, {}}));
}

// A received message shares one block with its bytes, which must last as long as any part of them is kept.
TEST_F(ReceiveLoop, BodyThatAHandlerKeepsOutlivesItsMessage) {
    Receiving loop;
    std::vector<Imp::BufferRef> kept;
    loop.handler = [&](const Message& message, const ReplyFn&, const Imp::DoneFn& done) {
        kept.push_back(FlattenBody(message.Body()));
        done({});
    };
    loop.Exchange({PacketOf(Request("/first", "first body")), PacketOf(Request("/second", "second body"))});
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(Common::AsText(kept[0].View()), "first body");
    EXPECT_EQ(Common::AsText(kept[1].View()), "second body");
}

TEST_F(ReceiveLoop, EveryWholeMessageBeforeTheEndIsHandledAndAnswered) {
    Receiving loop;
    std::vector<Common::Bytes> packets;
    History expected;
    for (int i = 0; i < 200; ++i) {
        expected.push_back({"/request/" + std::to_string(i)});
        packets.push_back(PacketOf(Request(expected.back().what, Pattern(static_cast<std::size_t>(i)))));
    }
    packets.back().pop_back();
    expected.back() = kEnded;
    EXPECT_EQ(loop.Exchange(packets).size(), 2 * 199U);
    EXPECT_EQ(loop.history, expected);
}

TEST_F(ReceiveLoop, WhatAHandlerThrowsIsThatMessagesFailure) {
    Receiving loop;
    loop.handler = [](const Message& message, const ReplyFn&, const Imp::DoneFn& done) {
        if (message.Route() == "/error") {
            throw Common::Error(0x1234, Common::Here());
        }
        if (message.Route() == "/memory") {
            throw std::bad_alloc();
        }
        if (message.Route() == "/number") {
            throw 42;
        }
        done({});
    };
    const Message requests[] = {Request("/error"), Request("/memory"), Request("/number"), Request("/fine")};
    loop.Exchange({PacketOf(requests[0]), PacketOf(requests[1]), PacketOf(requests[2]), PacketOf(requests[3])});
    EXPECT_CODE(loop.StatusFor(requests[0], 1), 0x1234);
    EXPECT_TRUE(loop.StatusFor(requests[1], 3));
    EXPECT_TRUE(loop.StatusFor(requests[2], 5));
    EXPECT_OK(loop.StatusFor(requests[3], 7));
}

TEST_F(ReceiveLoop, PacketThatDoesNotParseIsRefusedAndTheNextIsServed) {
    Message request = Request("/damaged");
    request.AddMeta("k", "v");
    Common::Bytes damaged = PacketOf(request);
    constexpr std::size_t kEntrySize = 10;
    Common::Store(&damaged[damaged.size() - kEntrySize], std::uint32_t{1000});

    Receiving server;
    ASSERT_EQ(server.Exchange({damaged, PacketOf(Request("/next"))}),
              (Routes{"/sys/status", "/sys/ack", "/sys/status"}));
    EXPECT_CODE(server.StatusFor(request, 0), Errors::UnexpectedEndOfStream.code);
    EXPECT_EQ(server.history, (History{{"/next"}, kEnded}));

    Receiving client(RecvMode::Client);
    EXPECT_EQ(client.Exchange({damaged, PacketOf(Request("/next"))}), Routes{});
    EXPECT_EQ(client.history, (History{{"/next"}, kEnded}));
}

TEST_F(ReceiveLoop, MalformedPrefixClosesTheSocketAndItsOwnerHearsWhy) {
    Receiving loop;
    Common::Bytes malformed = PacketOf(Request("/second"));
    malformed[0] ^= 1;
    EXPECT_EQ(loop.Exchange({PacketOf(Request("/first")), malformed, PacketOf(Request("/third"))}),
              (Routes{"/sys/ack", "/sys/status"}));
    EXPECT_EQ(loop.history, (History{{"/first"}, {"peerClosed", Imp::kInvalidSignatureCode}}));
}

TEST_F(ReceiveLoop, CallUnderWayWhenThePeerEndsItsOutputIsAnsweredAndThenTheSocketCloses) {
    Receiving loop;
    ReplyFn keptSend;
    Imp::DoneFn keptDone;
    loop.handler = [&](const Message&, ReplyFn send, Imp::DoneFn done) {
        keptSend = send;
        keptDone = done;
    };
    loop.peer.Send(Request("/slow"));
    loop.RunUntilHeard("/slow");
    loop.peer.EndOutput();
    // The owner hears of the end at once, so that it can end the session while the call runs.
    loop.RunUntil([&] { return !loop.endedWith.empty(); });
    EXPECT_EQ(loop.endedWith, std::vector<std::uint32_t>{Errors::PeerDisconnected.code});

    std::jthread([&] {
        keptSend(Request("/reply"), {});
        keptDone(Common::Error(0x1234, Common::Here()));
    }).join();
    const Routes answers = loop.StepUntilClosed();
    EXPECT_EQ(answers, (Routes{"/sys/ack", "/reply", "/sys/status"}));
    EXPECT_EQ(loop.endedWith.size(), 1U);
    keptSend(Request("/late"), loop.Note("late"));
    EXPECT_EQ(loop.history, (History{{"late", Errors::InvalidHandleSpecified.code}}));
}

// The last call may end on its own thread while the owner hears of the peer's end; here it ends inside that hearing,
// so the close that it brings runs before the owner has finished.
TEST_F(ReceiveLoop, LastCallThatEndsWhileTheOwnerHearsOfTheEndClosesTheSocketAfterIt) {
    Receiving loop;
    Imp::DoneFn keptDone;
    loop.handler = [&](const Message&, const ReplyFn&, Imp::DoneFn done) { keptDone = done; };
    loop.whenEnded = [&] { keptDone({}); };
    loop.peer.Send(Request("/slow"));
    loop.RunUntilHeard("/slow");
    loop.peer.EndOutput();
    loop.RunUntil([&] { return !loop.endedWith.empty(); });
    EXPECT_EQ(loop.endedWith, std::vector<std::uint32_t>{Errors::PeerDisconnected.code});

    const Routes answers = loop.StepUntilClosed();
    EXPECT_EQ(answers, (Routes{"/sys/ack", "/sys/status"}));
}

TEST_F(ReceiveLoop, PeerThatResetsEndsEverythingAtOnce) {
    Receiving loop;
    Imp::DoneFn keptDone;
    loop.handler = [&](const Message&, const ReplyFn&, Imp::DoneFn done) { keptDone = done; };
    loop.peer.Send(Request("/slow"));
    loop.RunUntilHeard("/slow");
    loop.peer.Reset();
    EXPECT_EQ(loop.RunUntilHeard("peerClosed"), (History{{"peerClosed", kSocketErrorCode}}));
    EXPECT_EQ(loop.endedWith, std::vector<std::uint32_t>{kSocketErrorCode});
    keptDone({});
}

/// What one connection's requests hold while they wait for their handlers to finish.
struct Held {
    std::vector<Imp::DoneFn> calls;
    std::size_t bytes = 0;
    std::size_t mostCalls = 0;
    std::size_t mostBytes = 0;

    void Keep(const Message& message, Imp::DoneFn done) {
        calls.push_back(std::move(done));
        bytes += PacketOf(message).size() - sizeof(Imp::PacketPrefix);
        mostCalls = std::max(mostCalls, calls.size());
        mostBytes = std::max(mostBytes, bytes);
    }
    void FinishAll() {
        for (const Imp::DoneFn& done : std::exchange(calls, {})) {
            done({});
        }
        bytes = 0;
    }
};

TEST_F(ReceiveLoop, RequestsPastABoundWaitUnreadUntilCallsEnd) {
    constexpr std::size_t kRequests = 24;
    const std::string body(256 * 1024, 'b');
    const std::string reply(kMiB, 'r');
    const struct {
        const char* name;
        CallBounds bounds;
        std::string_view body;
        /// Whether the handler replies at once, to a peer that does not read yet.
        bool replies;
        std::size_t mostCalls;
    } cases[] = {
        {"many calls", {.calls = 5}, "", false, 5},
        // Four requests are past 1 MiB, and the fifth waits.
        {"large calls", {.bytes = static_cast<std::uint32_t>(kMiB)}, body, false, 4},
        // Replies that the peer does not read count as well; the system's own buffers take a few of them.
        {"a peer that never reads", {.bytes = static_cast<std::uint32_t>(kMiB)}, "", true, 8},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Receiving loop(RecvMode::Server, test.bounds);
        Held held;
        const Message answer = Request("/reply", reply);
        loop.handler = [&](const Message& message, const ReplyFn& send, const Imp::DoneFn& done) {
            if (test.replies) {
                send(answer, {});
                done({});
            } else {
                held.Keep(message, done);
            }
        };
        const auto send = [&] {
            for (std::size_t i = 0; i < kRequests; ++i) {
                loop.peer.Send(Request("/request", test.body));
            }
        };
        // The system takes only so much of what the loop does not read, but all of these if they are small.
        std::jthread writer;
        if (test.body.empty()) {
            send();
        } else {
            writer = std::jthread(send);
        }
        loop.RunUntil([&] { return loop.history.size() >= (test.replies ? 1 : test.mostCalls); });
        for (int i = 0; i < 200; ++i) {
            loop.Step();
        }
        const std::size_t served = loop.history.size();
        EXPECT_LE(served, test.mostCalls);
        EXPECT_LT(served, kRequests);
        if (!test.replies) {
            EXPECT_EQ(served, test.mostCalls);
            EXPECT_LE(held.mostBytes, test.bounds.bytes + body.size() + 64);
        }

        // Once the calls end, or the peer reads, every request is served, each once.
        std::jthread reader([&] {
            std::size_t statuses = 0;
            while (statuses < kRequests) {
                statuses += Imp::IsStatusMessage(loop.peer.Receive()) ? 1 : 0;
            }
            loop.peer.EndOutput();
        });
        while (!loop.HasHeard("peerClosed")) {
            held.FinishAll();
            loop.Step();
        }
        EXPECT_EQ(loop.history.size(), kRequests + 1);
        EXPECT_LE(held.mostCalls, test.bounds.calls);
    }
}

TEST_F(ReceiveLoop, StartedAfterTearDownItFreesTheSocketAtOnce) {
    ASSERT_OK(transport_.TearDown());
    Receiving loop;
    EXPECT_EQ(loop.RunUntilHeard("peerClosed"), (History{{"peerClosed", Errors::LibeventShutDown.code}}));
    EXPECT_TRUE(loop.peer.WaitForEnd());
}

TEST_F(ReceiveLoop, PeerThatDoesNotReadIsNotServedUntilItDoes) {
    constexpr std::size_t kRequests = 64;
    Receiving loop;
    const Message reply = Request("/reply", std::string(kMiB, 'x'));
    loop.handler = [&](const Message&, const ReplyFn& send, const Imp::DoneFn& done) {
        send(reply, {});
        done({});
    };
    for (std::size_t i = 0; i < kRequests; ++i) {
        loop.peer.Send(Request("/request"));
    }
    loop.RunUntil([&] { return loop.history.size() >= 16; });
    for (int i = 0; i < 100; ++i) {
        loop.Step();
    }
    // The system's own buffers take a few replies beyond the limit.
    EXPECT_LT(loop.history.size(), 40U);

    const std::jthread reader([&] {
        const std::size_t answerSize = PacketOf(Imp::MakeAckMessage(reply)).size() + PacketOf(reply).size() +
                                       PacketOf(Imp::MakeStatusMessage(reply, Common::Success)).size();
        std::array<char, 4096> sink;
        for (std::size_t left = kRequests * answerSize; left > 0;) {
            const ssize_t read = recv(loop.peer.Fd(), sink.data(), sink.size(), 0);
            ASSERT_GT(read, 0);
            left -= static_cast<std::size_t>(read);
        }
        loop.peer.EndOutput();
    });
    EXPECT_EQ(loop.RunUntilHeard("peerClosed").size(), kRequests + 1);
}

std::size_t ResidentBytes() {
    return static_cast<std::size_t>(Testing::ResidentKibOf(getpid())) * 1024;
}

/// The start of a packet whose body is said to be much longer.
Common::Bytes Announcing(std::uint32_t bodyLength) {
    Common::Bytes start = PacketOf(Request("/vast", "only this much"));
    Common::Store(&start[offsetof(Imp::PacketPrefix, bodyLength)], bodyLength);
    return start;
}

TEST_F(ReceiveLoop, BytesThatAreOnlyAnnouncedCostNoMemory) {
    for (const std::uint32_t announced : {std::uint32_t{16 * kMiB}, Imp::PacketPrefix::kMaxPayloadLength}) {
        Receiving loop;
        loop.peer.Send(Request("/first"));
        loop.RunUntilHeard("/first");
        const std::size_t before = ResidentBytes();
        loop.peer.Write(Announcing(announced));
        for (int i = 0; i < 10; ++i) {
            loop.Step();
        }
        // A sanitizer's bookkeeping, or a huge page, may account for a little.
        EXPECT_LT(ResidentBytes(), before + announced / 2);
        EXPECT_EQ(loop.history, History{});
    }
}

TEST_F(ReceiveLoop, PacketForWhichThereIsNoMemoryClosesTheSocket) {
#ifdef __has_feature
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer ends the process when memory runs out";
#endif
#endif
    Receiving loop;
    const Routes answers = [&] {
        const Testing::AddressSpaceLimit limit(16 * kMiB);
        return loop.Exchange({Announcing(Imp::PacketPrefix::kMaxPayloadLength)});
    }();

    EXPECT_EQ(answers, Routes{});
    EXPECT_EQ(loop.history, (History{{"peerClosed", 0x2E50003}}));
    EXPECT_THAT(Common::Describe(loop.lastFailure), testing::HasSubstr("route 37: meta 0: body 67108864."));
}

TEST_F(ReceiveLoop, LargeBodiesThatAHandlerKeepsAreNotReusedUnderIt) {
    Receiving loop(RecvMode::Client);
    std::vector<Message> kept;
    loop.handler = [&](const Message& message, const ReplyFn&, const Imp::DoneFn&) {
        if (message.Route() == "/keep") {
            kept.push_back(message);
        }
    };
    const auto bodyOf = [](std::size_t i) { return std::to_string(i) + Pattern(300000 - 1000 * i); };
    const std::jthread writer([&] {
        for (std::size_t i = 0; i < 20; ++i) {
            loop.peer.Send(Request(i % 2 == 0 ? "/drop" : "/keep", bodyOf(i)));
        }
    });
    loop.RunUntil([&] { return kept.size() == 10; });
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_TRUE(kept[i].BodyText() == bodyOf(2 * i + 1)) << i;
    }
}

}  // namespace
}  // namespace Corvalux::Libevent

#include "ipc/api/client_handshake.h"

#include <thread>

#include <corvalux/core/catalog/errors.h>

#include "support/errors.h"
#include "support/inbox.h"

namespace Corvalux {
namespace {

/// The end of a dial, as the connecting thread waits for it; the rest of the handshake is shown against a server.
class HandshakeWait : public testing::Test {
protected:
    /// A deadline that has passed by the time it is returned.
    static ConnectDeadline Passed() {
        const ConnectDeadline deadline(1);
        while (!deadline.HasPassed()) {
            std::this_thread::yield();
        }
        return deadline;
    }

    std::shared_ptr<ClientHandshake> Make(const ConnectDeadline& deadline) const {
        return std::make_shared<ClientHandshake>(MakeLogon(0, {.user = u"user"}), 4, std::nullopt, deadline);
    }

    /// A link to a connection that the test makes up; what is sent on it is noted.
    ClientHandshake::Link MadeUp() {
        auto messenger = std::make_shared<Imp::ProactiveMessenger>();
        messenger->send = [this](Imp::Message message, Imp::DoneFn) {
            sent_.Put(message.Route());
            return Imp::CancelFn();
        };
        messenger->setRoute = [](const std::string&, const Imp::RouteHandler&) { return Common::Success; };
        return {.tag = 7, .peerIsLocal = false, .messenger = messenger};
    }

    /// Waits on a thread of its own, as the connecting thread does.
    void StartWaiting(const std::shared_ptr<ClientHandshake>& handshake) {
        waiting_ = std::thread([this, handshake] {
            ClientHandshake::Link link;
            const Common::Error result = handshake->Wait(link);
            tags_.Put(link.tag);
            results_.Put(result);
        });
    }

    void TearDown() override {
        if (waiting_.joinable()) {
            waiting_.join();
        }
    }

    Testing::Inbox<std::string> sent_;
    Testing::Inbox<std::uint64_t> tags_;
    Testing::Inbox<Common::Error> results_;
    std::thread waiting_;
};

TEST_F(HandshakeWait, DialThatEndsAfterTheDeadlineHandsBackItsConnectionToBeEnded) {
    const auto handshake = Make(Passed());
    StartWaiting(handshake);
    // The deadline has passed, but the dial is still under way: the wait goes on until it knows what the dial left.
    handshake->Begin(MadeUp(), {}, Common::Success);
    EXPECT_EQ(tags_.Take(), 7U);
    EXPECT_CODE(results_.Take(), Errors::EventProcessingTimeout.code);
    EXPECT_TRUE(sent_.IsEmpty()) << "nothing is sent once the time is up";
}

TEST_F(HandshakeWait, DialThatFailsEndsTheWaitWithItsFailureAndNoConnection) {
    const auto handshake = Make(ConnectDeadline(0));
    StartWaiting(handshake);
    handshake->Begin({}, {}, Errors::ConnectionCanceled(Common::Here()));
    EXPECT_EQ(tags_.Take(), 0U);
    EXPECT_CODE(results_.Take(), Errors::ConnectionCanceled.code);
}

}  // namespace
}  // namespace Corvalux

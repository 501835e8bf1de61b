#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <corvalux/base/event.h>

#include "client_fixture.h"

namespace Corvalux {
namespace {

using Imp::Message;

class SendRaceTest : public ClientTest {};

// A send that races the end of its connection is either queued before "/sys/disconnect" or refused: the peer never
// acts on a request whose sender was told that it had been cancelled.
TEST_F(SendRaceTest, SendThatRacesTheEndGoesOutBeforeTheGoodbyeOrNotAtAll) {
    constexpr int kTrials = 40;
    constexpr int kSenders = 8;
    constexpr int kSendsBeforeTheEnd = 50;
    // The loop writes only when it has taken all that was posted, so senders must not outrun it for long.
    constexpr int kMaxSends = 2000;
    logon_.keepAlivePeriodMs = Common::kInfinite;
    for (int trial = 0; trial < kTrials; ++trial) {
        Testing::RawPeer peer = Open();
        // Another connection on the same loop, whose senders keep the loop's queue of posts busy, so that a send
        // often waits there.
        const std::uint64_t racedTag = tag_;
        ASSERT_OK(Connect());
        const std::uint64_t busyTag = tag_;
        tag_ = racedTag;
        Testing::RawPeer bystander = listener_.Accept();
        std::vector<std::string> afterGoodbye;
        std::jthread reader([&] {
            bool saidGoodbye = false;
            while (const std::optional<Message> message = peer.ReceiveUnlessEnded()) {
                if (saidGoodbye) {
                    afterGoodbye.push_back(message->Route());
                }
                saidGoodbye = saidGoodbye || message->Route() == "/sys/disconnect";
            }
        });

        Testing::Inbox<bool> busy;
        std::atomic<bool> ended = false;
        std::atomic<int> sent = 0;
        std::atomic<int> completed = 0;
        {
            std::vector<std::jthread> senders;
            for (int i = 0; i < kSenders; ++i) {
                senders.emplace_back([&] {
                    for (int count = 1; count <= kMaxSends && !ended; ++count) {
                        manager_->SndMessage(busyTag, NewMessage("/busy"), {});
                    }
                });
            }
            for (int i = 0; i < kSenders; ++i) {
                senders.emplace_back([&, first = i == 0] {
                    for (int count = 1; count <= kMaxSends && !ended; ++count) {
                        ++sent;
                        manager_->SndMessage(tag_, NewMessage("/request"), [&](const Common::Error&) { ++completed; });
                        if (first && count == kSendsBeforeTheEnd) {
                            busy.Put(true);
                        }
                    }
                });
            }
            busy.Take();
            manager_->UnregConnection(tag_);
            ended = true;
        }
        reader.join();
        EXPECT_EQ(completed, sent);
        ASSERT_TRUE(afterGoodbye.empty())
            << afterGoodbye.size() << " after the goodbye in trial " << trial << ", " << afterGoodbye.front();
        disconnects_.Take();
    }
}

}  // namespace
}  // namespace Corvalux

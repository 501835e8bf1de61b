#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <corvalux/base/event.h>
#include <corvalux/base/mutex.h>

#include "ipc/client/connect_deadline.h"
#include "ipc/client/logon.h"
#include "ipc/message/system_messages.h"
#include "ipc/rpc/access_point.h"

namespace Corvalux {

/// The client's side of a connect after its dial: log in, "/sys/connect", list the stubs, ask about the user. It starts
/// on the thread that connected the socket, each message goes out from the completion of the one before, and each
/// reply arrives before the status of its request, so the connecting thread wakes once, when it is all over.
///
/// It is held by shared pointers, because a server may go on sending replies after the connect has given up.
class ClientHandshake : public std::enable_shared_from_this<ClientHandshake>, Common::NonCopyable {
public:
    /// The connection that the dial made.
    struct Link {
        std::uint64_t tag = 0;  ///< 0 when there is none.
        bool peerIsLocal = false;
        std::shared_ptr<Imp::ProactiveMessenger> messenger;
    };

    ClientHandshake(const Logon& logon, PeerType selfType, const std::optional<Core::Sessions::ClientSessionInfo>& info,
                    const ConnectDeadline& deadline);

    /// A server lists no more stubs than this, so that one which lists without end cannot fill our memory.
    static constexpr std::size_t kMaxStubs = 65536;

    /// Hears how the dial ended, once, and on success starts the handshake. `ticket` is null unless the connection was
    /// made by single sign-on.
    void Begin(Link link, const Common::Guid& ticket, const Common::Error& dialed);

    /// Blocks until the handshake is over; at the deadline it gives up with EventProcessingTimeout, once the dial has
    /// ended. `link` is the dial's connection even after a failure, so that the caller can end it. The routes of the
    /// replies stay set on the connection.
    Common::Error Wait(Link& link);

    /// Gives the access point what the server said. After a successful Wait.
    void Fill(AccessPoint& accessPoint);

private:
    struct Step {
        Imp::Message message;
        bool stopOnError;
    };

    using ReplyReader = Common::Error (ClientHandshake::*)(const Imp::Message&);

    /// Dialing -> Shaking -> Over; a failed dial skips Shaking.
    enum class Phase { Dialing, Shaking, Over };

    /// False, and no change, unless `next` lies ahead.
    bool Advance(Phase next) REQUIRES(mutex_);
    void Expect(std::string_view route, ReplyReader read);
    void Send(std::size_t index);
    void OnSent(std::size_t index, const Common::Error& error);
    /// The first end counts.
    void Finish(const Common::Error& result);
    /// The same at the deadline, but not while the dial is still under way.
    bool GiveUp();

    Common::Error OnConnected(const Imp::Message& message) REQUIRES(mutex_);
    Common::Error OnStubInfo(const Imp::Message& message) REQUIRES(mutex_);
    Common::Error OnUserInfo(const Imp::Message& message) REQUIRES(mutex_);

    const Common::Guid session_;
    const ConnectDeadline deadline_;
    /// The login is set again by Begin when there is a ticket; after that, only the thread of the sends reads them.
    std::array<Step, 4> steps_;
    std::shared_ptr<Imp::ProactiveMessenger> messenger_;
    Common::Event over_{false, false};

    Common::Mutex mutex_;
    Phase phase_ GUARDED_BY(mutex_) = Phase::Dialing;
    Link link_ GUARDED_BY(mutex_);
    Common::Error result_ GUARDED_BY(mutex_);
    /// The failure of a step that the handshake may do without. If the connection turns out to be gone, it was the
    /// loss, and so the result.
    Common::Error passedOver_ GUARDED_BY(mutex_);
    /// What the server said, for Fill.
    std::optional<Core::IpcHandshakeReply> reply_ GUARDED_BY(mutex_);
    PeerType serverType_ GUARDED_BY(mutex_) = 0;
    std::vector<StubInfo> stubs_ GUARDED_BY(mutex_);
    /// The last "/session/userinfo". It may be as large as a message can be, so the connecting thread reads it.
    Imp::Message userInfo_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux

#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

#include <corvalux/base/event.h>
#include <corvalux/base/mutex.h>

#include "ipc/client/connect_deadline.h"
#include "ipc/client/logon.h"
#include "ipc/message/system_messages.h"
#include "ipc/rpc/access_point.h"

namespace Corvalux {

/// The client's side of the handshake: log in, "/sys/connect", list the stubs, ask about the user. Each message goes
/// out from the completion of the one before, and each reply arrives before the status of its request.
///
/// It is held by shared pointers, because a server may go on sending replies after the connect has given up.
class ClientHandshake : public std::enable_shared_from_this<ClientHandshake>, Common::NonCopyable {
public:
    /// `ticket` is null unless the connection was made by single sign-on.
    ClientHandshake(std::shared_ptr<Imp::ProactiveMessenger> messenger, const Logon& logon, const Common::Guid& ticket,
                    PeerType selfType, const std::optional<Core::Sessions::ClientSessionInfo>& info);

    /// A server lists no more stubs than this, so that one which lists without end cannot fill our memory.
    static constexpr std::size_t kMaxStubs = 65536;

    /// Blocks until the handshake is over, and fills in what the server said; at `deadline` it gives up with
    /// EventProcessingTimeout. The routes of the replies stay set on the connection.
    Common::Error Run(AccessPoint& accessPoint, const ConnectDeadline& deadline);

private:
    struct Step {
        Imp::Message message;
        bool stopOnError;
    };

    using ReplyReader = Common::Error (ClientHandshake::*)(const Imp::Message&);

    void Expect(std::string_view route, ReplyReader read);
    void Send(std::size_t index);
    void OnSent(std::size_t index, const Common::Error& error);
    /// The first end counts.
    void Finish(const Common::Error& result);

    Common::Error OnConnected(const Imp::Message& message) REQUIRES(mutex_);
    Common::Error OnStubInfo(const Imp::Message& message) REQUIRES(mutex_);
    Common::Error OnUserInfo(const Imp::Message& message) REQUIRES(mutex_);
    static void ReadUserInfo(const Imp::Message& message, AccessPoint& accessPoint);

    enum class Phase { Running, Over };

    const std::shared_ptr<Imp::ProactiveMessenger> messenger_;
    const std::array<Step, 4> steps_;
    Common::Event over_{false, false};

    Common::Mutex mutex_;
    Phase phase_ GUARDED_BY(mutex_) = Phase::Running;
    Common::Error result_ GUARDED_BY(mutex_);
    /// The failure of a step that the handshake may do without. If the connection turns out to be gone, it was the
    /// loss, and so the result.
    Common::Error passedOver_ GUARDED_BY(mutex_);
    /// Null once Run has returned.
    AccessPoint* accessPoint_ GUARDED_BY(mutex_) = nullptr;
    std::size_t stubs_ GUARDED_BY(mutex_) = 0;
    /// The last "/session/userinfo", kept for the connecting thread to read.
    Imp::Message userInfo_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux

#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

#include <corvalux/base/event.h>
#include <corvalux/base/mutex.h>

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

    /// Blocks until the handshake is over, and fills in what the server said. The routes of the replies
    /// stay set on the connection.
    Common::Error Run(AccessPoint& accessPoint);

private:
    struct Step {
        Imp::Message message;
        bool stopOnError;
    };

    using ReplyReader = Common::Error (ClientHandshake::*)(const Imp::Message&);

    void Expect(std::string_view route, ReplyReader read);
    void Send(std::size_t index);

    Common::Error OnConnected(const Imp::Message& message) REQUIRES(mutex_);
    Common::Error OnStubInfo(const Imp::Message& message) REQUIRES(mutex_);
    Common::Error OnUserInfo(const Imp::Message& message) REQUIRES(mutex_);

    const std::shared_ptr<Imp::ProactiveMessenger> messenger_;
    const std::array<Step, 4> steps_;
    Common::Event over_{false, false};
    /// Written before `over_` is set.
    Common::Error result_;

    Common::Mutex mutex_;
    /// Null once Run has returned.
    AccessPoint* accessPoint_ GUARDED_BY(mutex_) = nullptr;
};

}  // namespace Corvalux

#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <corvalux/core/tls/peer_type.h>
#include <corvalux/ipc/message/handshake.h>
#include <corvalux/ipc/message/session_user_info.h>

#include "ipc/message/auth_messages.h"
#include "support/raw_peer.h"

namespace Testing {

struct UserInfo {
    std::u16string name;
    std::u16string fullName;
    std::uint8_t administrator = 0;
    Corvalux::SessionUserInfo rights;
};

/// Speaks the library's messages under one session identifier, in whatever order a test likes.
class Client {
public:
    using Message = Corvalux::Imp::Message;

    Client(const Socket::Address& address, const Common::Guid& session) : peer_(address), session_(session) {}

    RawPeer& Peer() { return peer_; }

    /// Post sends a request, Await gives its result, and Call does both.
    Message Post(const Message& request);
    Common::Error Await(const Message& request);
    Common::Error Call(const Message& request) { return Await(Post(request)); }
    Common::Error Call(const std::string& route) { return Call(Message(route, session_)); }

    Common::Error LogIn(const std::u16string& user, const std::u16string& password = u"secret");
    Common::Error LogInWithTicket(const Common::Guid& ticket);
    Common::Error LogInWithJwt(const std::string& token);
    Common::Error Handshake(Corvalux::PeerType type = Corvalux::kUnknownPeerType,
                            const std::optional<Core::Sessions::ClientSessionInfo>& info = std::nullopt);
    UserInfo AskUserInfo();
    std::u16string UserName() { return AskUserInfo().name; }

    /// A remote call. CallMethod takes the reply of one that succeeds out of `replies`.
    Message PostMethod();
    Common::Error CallMethod();

    /// Ends the connection, as a peer that is gone does. A server with one loop has dealt with that before it reads
    /// anything else.
    void HangUp();
    bool IsClosedByServer() { return peer_.WaitForEnd(); }

    /// What has arrived besides acknowledgements and statuses.
    std::vector<Message> replies;

private:
    RawPeer peer_;
    const Common::Guid session_;
    std::map<Common::Guid, Common::Error> results_;
};

}  // namespace Testing

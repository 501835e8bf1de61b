#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include <corvalux/base/non_copyable.h>

#include "ipc/server/call_gate.h"
#include "ipc/server/identity.h"
#include "ipc/server/router.h"
#include "ipc/server/session_state.h"
#include "ipc/server/session_table.h"
#include "ipc/session/session_memo.h"
#include "ipc/transport/receive_loop.h"

namespace Corvalux {

/// What the connections of one server share. It may outlive the server.
struct ConnectionContext {
    /// Whoever runs a handler, or uses the server or one of the host's objects, holds a pass. Stopping closes it.
    CallGate gate;
    Router router;
    SessionTable sessions{router};
    /// Whether a handler would find somebody's token under the identifier.
    std::function<bool(const Common::Guid& session)> holdsToken;
};

/// One accepted connection: the session that it names, and what it has proved.
///
/// Handlers find their caller's token by the session identifier in the message, and the peer chooses that identifier.
/// So this is where a peer is kept from using a login that it did not make. A connection that has not logged in is a
/// guest: it is served while nobody holds its session, and from then on it can only log in. What the connections of
/// one session share, and when the host hears of its start and end, is the session's SessionState.
class ServerConnection : Common::NonCopyable, public std::enable_shared_from_this<ServerConnection> {
public:
    explicit ServerConnection(std::shared_ptr<ConnectionContext> context);
    ~ServerConnection();

    /// The connection that a handler's send function belongs to; empty for the server's own messages.
    static std::shared_ptr<ServerConnection> Of(const Imp::SendFn& send);

    CallGate& Gate() const { return context_->gate; }

    /// The handler of the connection's receive loop. It takes its arguments over.
    void OnMessage(Imp::Message&& message, Detail::ReplyFn&& reply, Imp::DoneFn&& done);

    /// Makes the connection a holder of its session, and calls `store` to put the identity where handlers look for
    /// it; if the login fails after all, or the session ends meanwhile, `unstore` takes it away again before anybody
    /// else goes on. Fails with WrongSession if another connection holds the session as somebody else, with
    /// SessionExpired if this one closes or the session ends first, and with what `store` returns or throws.
    ///
    /// For a thread that may wait and holds a pass, once a message has bound the connection, and not under a lock of
    /// the server's: the login waits, without a lock, for the guests' handlers of other connections, for what the host
    /// is being told, and for another login's store.
    Common::Error LogIn(const Identity& identity, const std::function<Common::Error()>& store,
                        const std::function<void()>& unstore);

    /// After a login by JSON Web Token, remote calls wait until a handshake has checked its scopes. This numbers such
    /// a login, or is 0, so that a slow handshake cannot vouch for a later one. Any thread may call both.
    std::uint64_t UncheckedLogin() const { return uncheckedLogin_; }
    void PassHandshake(std::uint64_t login) { uncheckedLogin_.compare_exchange_strong(login, 0); }

    /// The connection has gone. Called once, and not while OnMessage runs.
    void Close();

private:
    // Each step of a message's way takes its arguments over, and the handler gets them at the end: the message and
    // both functions are moved once, however many steps it takes.
    void Admit(Imp::Message&& message, Imp::SendFn&& send, Imp::DoneFn&& done);
    void AdmitGuest(const Imp::Message& message, const Imp::SendFn& send, const Imp::DoneFn& done);
    void RouteAsHolder(Imp::Message&& message, Imp::SendFn&& send, Imp::DoneFn&& done);
    void Route(Imp::Message&& message, Imp::SendFn&& send, Imp::DoneFn&& done);
    /// Never throws.
    SessionState::TokenLook LookForToken();

    const std::shared_ptr<ConnectionContext> context_;
    /// Unique in the process, and never 0.
    const std::uint64_t serial_;

    /// Both are set once, by the first message whose identifier is not zero, on the connection's loop thread.
    Common::Guid id_;
    std::shared_ptr<SessionState> session_;

    /// The session object that the handlers of this connection's messages found last, on the loop thread.
    Sessional::Memo memo_;

    /// What the session has made of the connection, for its messages, which do without the session's lock.
    std::atomic<bool> holder_{false};
    std::atomic<bool> closed_{false};
    std::atomic<std::uint64_t> logins_{0};
    std::atomic<std::uint64_t> uncheckedLogin_{0};
};

}  // namespace Corvalux

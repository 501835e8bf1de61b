#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include <corvalux/base/non_copyable.h>

#include "ipc/server/call_gate.h"
#include "ipc/server/identity.h"
#include "ipc/server/router.h"
#include "ipc/server/session_table.h"
#include "ipc/transport/receive_loop.h"

namespace Corvalux {

/// What the connections of one server share. It may outlive the server.
struct ConnectionContext {
    /// Whoever runs a handler, or uses the server or one of the host's objects, holds a pass. Stopping closes it.
    CallGate gate;
    Router router;
    SessionTable sessions;
    /// Whether a handler would find somebody's token under the identifier.
    std::function<bool(const Common::Guid& session)> holdsToken;
};

/// One accepted connection: the session that it names, and what it has proved.
///
/// Handlers find their caller's token by the session identifier in the message, and the peer chooses that identifier.
/// So this is where a peer is kept from using a login that it did not make. A connection that has not logged in is a
/// guest: it is served while its session holds no token, and from then on it can only log in.
class ServerConnection : Common::NonCopyable, public std::enable_shared_from_this<ServerConnection> {
public:
    explicit ServerConnection(std::shared_ptr<ConnectionContext> context);

    /// The connection that a handler's send function belongs to; empty for the server's own messages.
    static std::shared_ptr<ServerConnection> Of(const Imp::SendFn& send);

    CallGate& Gate() const { return context_->gate; }

    /// The handler of the connection's receive loop.
    void OnMessage(Imp::Message message, Detail::ReplyFn reply, Imp::DoneFn done);

    /// Makes the connection a holder of its session, and calls `store` to put the identity where handlers look for it.
    /// Fails with WrongSession if another open connection holds the session as somebody else, with SessionExpired
    /// if this one has closed, and with what `store` returns. Any thread that holds a pass may call, once a message
    /// has bound the connection, and not under a lock of the server's.
    ///
    /// No lock is held while `store` runs. The login first waits, without a lock, for the handlers of the other
    /// connections' guests that are running, for the starts and ends that the host is being told of, and for another
    /// login's `store`; meanwhile no guest of another connection is let in.
    Common::Error LogIn(const Identity& identity, const std::function<Common::Error()>& store);

    /// Whether a login has had its turn, and so no longer waits; and whether the host is to hear of the start first.
    struct LoginTurn {
        bool taken = false;
        bool start = false;
    };
    /// LogIn in two steps, for a loop thread, which must not wait. BeginLogIn refuses as LogIn does, or counts the
    /// login, which from then on keeps out the guests of other connections and defers the ends of the session. It
    /// gives the login its turn at once if nothing is in the way. Then either FinishLogIn follows, once, on any thread
    /// that holds a pass (it waits for the turn if it has not been taken), or AbandonLogIn, if the turn has not been
    /// taken.
    Common::Error BeginLogIn(const Identity& identity, LoginTurn& turn);
    Common::Error FinishLogIn(const Identity& identity, LoginTurn turn, const std::function<Common::Error()>& store);
    void AbandonLogIn();

    /// After a login by JSON Web Token, remote calls wait until a handshake has checked its scopes. This numbers such
    /// a login, or is 0, so that a slow handshake cannot vouch for a later one. Any thread may call both.
    std::uint64_t UncheckedLogin() const { return uncheckedLogin_; }
    void PassHandshake(std::uint64_t login) { uncheckedLogin_.compare_exchange_strong(login, 0); }

    /// Ends the session, if it is this connection's to end: a holder's only when no other holder is left. Called once,
    /// and not while OnMessage runs.
    void Close();

private:
    enum class Standing : std::uint8_t { Guest, Holder, Closed };

    void Admit(Imp::Message message, Imp::SendFn send, Imp::DoneFn done);
    void AdmitGuest(Imp::Message message, Imp::SendFn send, Imp::DoneFn done);
    void Route(Imp::Message message, Imp::SendFn send, Imp::DoneFn done);
    /// Whether somebody's token is in the session, and how many times a login had begun or ended to store one.
    struct TokenLook {
        std::uint64_t logins = 0;
        bool held = false;
    };
    /// Never throws: what the host throws counts as a token held, which refuses a guest and ends nothing.
    TokenLook LookForToken();
    bool HasStarted();
    bool IsIntruding(const TokenLook& look) const REQUIRES(session_->mutex);
    bool MayLogInAs(const Identity& identity) const REQUIRES(session_->mutex);
    /// Whether the host is to hear now that the session has ended, on behalf of the connection numbered `ender`. If so,
    /// the caller calls Announce without the lock.
    bool BeginEnd(std::uint64_t ender) REQUIRES(session_->mutex);
    bool BeginEndLocked();
    /// Whether a login that has been counted must wait before it takes its turn. A closed connection's need not.
    bool MustWait() const REQUIRES(session_->mutex);
    void TakeTurn(const Identity& identity, LoginTurn& turn) REQUIRES(session_->mutex);
    /// Ends a login of this connection's, and says whether an end that came meanwhile is now to be announced.
    bool EndLogin(bool stored) REQUIRES(session_->mutex);
    /// Tells the host of an end that BeginEnd has let through, and then lets the logins that wait for it go on.
    void Announce(std::string_view route);

    const std::shared_ptr<ConnectionContext> context_;
    /// Unique in the process, and never 0.
    const std::uint64_t serial_;

    /// Both are set once, by the first message whose identifier is not zero.
    Common::Guid id_;
    std::shared_ptr<SharedSession> session_;

    /// These two change under the session's lock, which a holder's messages do without.
    std::atomic<Standing> standing_{Standing::Guest};
    std::atomic<std::uint64_t> uncheckedLogin_{0};

    std::uint64_t logins_ GUARDED_BY(session_->mutex) = 0;
    /// Whether the host has been told of the session on this connection's behalf. It is told once.
    bool started_ GUARDED_BY(session_->mutex) = false;
    /// This connection's shares of SharedSession::guestsRunning and SharedSession::loggingIn.
    std::size_t guestsRunning_ GUARDED_BY(session_->mutex) = 0;
    std::size_t loggingIn_ GUARDED_BY(session_->mutex) = 0;
    /// An end that came while this connection logged in, and that waits for the login to finish.
    bool endOwed_ GUARDED_BY(session_->mutex) = false;
};

}  // namespace Corvalux

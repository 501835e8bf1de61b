#include "ipc/server/server_connection.h"

#include <atomic>
#include <utility>

#include <corvalux/core/catalog/errors.h>

#include "base/catch_error.h"
#include "ipc/message/record.h"
#include "ipc/message/routes.h"
#include "ipc/message/system_messages.h"
#include "ipc/transport/reports.h"

namespace Corvalux {
namespace {

/// The send function that handlers get.
struct Sender {
    std::shared_ptr<ServerConnection> connection;
    Detail::ReplyFn reply;

    Imp::CancelFn operator()(Imp::Message message, Imp::DoneFn done) const {
        reply(std::move(message), std::move(done));
        return {};
    }
};

constexpr char kOnMessage[] = "OnMessage";

std::atomic<std::uint64_t> serials{0};

}  // namespace

ServerConnection::ServerConnection(std::shared_ptr<ConnectionContext> context)
    : context_(std::move(context)), serial_(++serials) {}

std::shared_ptr<ServerConnection> ServerConnection::Of(const Imp::SendFn& send) {
    const auto* const sender = send.target<Sender>();
    return sender != nullptr ? sender->connection : nullptr;
}

void ServerConnection::OnMessage(Imp::Message message, Detail::ReplyFn reply, Imp::DoneFn done) {
    const CallGate::Pass pass(context_->gate);
    if (!pass || standing_ == Standing::Closed) {
        done(Errors::SessionExpired(Common::Here()));
        return;
    }
    const Common::Guid named = message.Session();
    if (!session_ && !named.IsNull()) {
        session_ = context_->sessions.Join(named);
        id_ = named;
    }
    if (named != id_) {
        done(Errors::WrongSession(Common::Here()));
        return;
    }
    Admit(std::move(message), Sender{shared_from_this(), std::move(reply)}, std::move(done));
}

void ServerConnection::Admit(Imp::Message message, Imp::SendFn send, Imp::DoneFn done) {
    if (!session_) {
        // Nobody can log in under the zero identifier, so there is nothing to guard.
        context_->router.Announce(Routes::kSessionStarted, id_);
        Route(std::move(message), std::move(send), std::move(done));
    } else if (standing_ == Standing::Guest) {
        AdmitGuest(std::move(message), std::move(send), std::move(done));
    } else if (uncheckedLogin_ != 0 && Imp::HasRoutePrefix(message, Routes::kRpc10Request)) {
        done(MakeAuthError(Errors::JwtInsufficientPrivileges(Common::Here(kOnMessage))));
    } else {
        Route(std::move(message), std::move(send), std::move(done));
    }
}

void ServerConnection::AdmitGuest(Imp::Message message, Imp::SendFn send, Imp::DoneFn done) {
    // A host may answer a start by making the session anew, so an intruder must not cause one.
    bool start = false;
    TokenLook look;
    if (!HasStarted()) {
        look = LookForToken();
        const Common::MutexLock lock(session_->mutex);
        if (!started_ && !IsIntruding(look)) {
            started_ = true;
            session_->endedBy = 0;
            ++session_->announcing;
            start = true;
        }
    }
    if (start) {
        Announce(Routes::kSessionStarted);
    }

    // A host may also answer a start by bringing back an old session with its token, so we look again. A guest is let
    // in on the grounds that nobody holds the session, and the count keeps it so until its handler returns.
    const bool logsIn = Imp::HasRoutePrefix(message, Routes::kAuth);
    bool intruding = false;
    if (!logsIn) {
        look = LookForToken();
    }
    {
        const Common::MutexLock lock(session_->mutex);
        intruding = !logsIn && IsIntruding(look);
        if (!logsIn && !intruding) {
            ++session_->guestsRunning;
            ++guestsRunning_;
        }
    }
    if (intruding) {
        done(Errors::WrongSession(Common::Here(kOnMessage)));
        return;
    }
    if (logsIn) {
        Route(std::move(message), std::move(send), std::move(done));
        return;
    }
    struct Leaving {
        ServerConnection& connection;
        ~Leaving() {
            const Common::MutexLock lock(connection.session_->mutex);
            --connection.session_->guestsRunning;
            --connection.guestsRunning_;
            connection.session_->WakeAll();
        }
    } const leaving{*this};
    Route(std::move(message), std::move(send), std::move(done));
}

bool ServerConnection::HasStarted() {
    const Common::MutexLock lock(session_->mutex);
    return started_;
}

ServerConnection::TokenLook ServerConnection::LookForToken() {
    TokenLook look;
    {
        const Common::MutexLock lock(session_->mutex);
        look.logins = session_->logins;
    }
    // This may ask the host's session manager, so not under the lock.
    look.held = true;
    Libevent::TraceFailure(Common::CatchError(Common::Here(), [&] { look.held = context_->holdsToken(id_); }));
    return look;
}

bool ServerConnection::IsIntruding(const TokenLook& look) const {
    // A login that ran while we looked counts as a token held.
    return standing_ == Standing::Guest &&
           (look.held || look.logins != session_->logins || session_->loggingIn != loggingIn_);
}

bool ServerConnection::MayLogInAs(const Identity& identity) const {
    const std::size_t otherHolders = session_->holders - (standing_ == Standing::Holder ? 1 : 0);
    return otherHolders == 0 || IsSameIdentity(session_->identity, identity);
}

void ServerConnection::Route(Imp::Message message, Imp::SendFn send, Imp::DoneFn done) {
    // Only the server tells its host that a session starts or ends. For a peer these routes do not exist.
    if (const std::string_view route = Imp::RouteOf(message);
        route == Routes::kSessionStarted || route == Routes::kSessionEnded) {
        done(Errors::UnknownRoute(Common::Here(kOnMessage), route));
        return;
    }
    if (!Imp::IsDisconnectMessage(message)) {
        context_->router.Dispatch(std::move(message), std::move(send), std::move(done));
        return;
    }
    if (!session_) {
        context_->router.Announce(Routes::kSessionEnded, id_);
    } else if (BeginEndLocked()) {
        Announce(Routes::kSessionEnded);
    }
    done(Common::Success);
}

Common::Error ServerConnection::LogIn(const Identity& identity, const std::function<Common::Error()>& store) {
    LoginTurn turn;
    if (Common::Error refused = BeginLogIn(identity, turn)) {
        return refused;
    }
    return FinishLogIn(identity, turn, store);
}

Common::Error ServerConnection::BeginLogIn(const Identity& identity, LoginTurn& turn) {
    const Common::MutexLock lock(session_->mutex);
    if (standing_ == Standing::Closed) {
        return Errors::SessionExpired(Common::Here());
    }
    if (!MayLogInAs(identity)) {
        return Errors::WrongSession(Common::Here());
    }
    ++session_->loggingIn;
    ++loggingIn_;
    // Another login may take its turn as soon as we let go of the lock, so we take ours now if we can.
    if (!MustWait()) {
        TakeTurn(identity, turn);
    }
    return Common::Success;
}

Common::Error ServerConnection::FinishLogIn(const Identity& identity, LoginTurn turn,
                                            const std::function<Common::Error()>& store) {
    bool end = false;
    if (!turn.taken) {
        Common::Error refused;
        {
            const Common::MutexLock lock(session_->mutex);
            while (MustWait()) {
                session_->Wait();
            }
            // Others may have logged in, or this connection closed, while we waited.
            if (standing_ == Standing::Closed) {
                refused = Errors::SessionExpired(Common::Here());
            } else if (!MayLogInAs(identity)) {
                refused = Errors::WrongSession(Common::Here());
            }
            if (refused) {
                end = EndLogin(false);
            } else {
                TakeTurn(identity, turn);
            }
        }
        if (refused) {
            if (end) {
                Announce(Routes::kSessionEnded);
            }
            return refused;
        }
    }

    if (turn.start) {
        context_->router.Announce(Routes::kSessionStarted, id_);
    }
    Common::Error unstored;
    try {
        unstored = store();
    } catch (...) {
        {
            const Common::MutexLock lock(session_->mutex);
            end = EndLogin(true);
        }
        if (end) {
            Announce(Routes::kSessionEnded);
        }
        throw;
    }

    bool closed = false;
    {
        const Common::MutexLock lock(session_->mutex);
        if (!identity.payload && !unstored) {
            uncheckedLogin_ = 0;
        }
        closed = standing_ == Standing::Closed;
        if (!closed && !unstored) {
            session_->holders -= standing_ == Standing::Holder ? 1 : 0;
            ++session_->holders;
            session_->identity = identity;
            standing_ = Standing::Holder;
        }
        end = EndLogin(true);
    }
    if (end) {
        Announce(Routes::kSessionEnded);
    }
    if (unstored) {
        return unstored;
    }
    return closed ? Errors::SessionExpired(Common::Here()) : Common::Success;
}

void ServerConnection::AbandonLogIn() {
    bool end = false;
    {
        const Common::MutexLock lock(session_->mutex);
        end = EndLogin(false);
    }
    if (end) {
        Announce(Routes::kSessionEnded);
    }
}

bool ServerConnection::MustWait() const {
    return standing_ != Standing::Closed &&
           (session_->storing || session_->announcing != 0 || session_->guestsRunning != guestsRunning_);
}

void ServerConnection::TakeTurn(const Identity& identity, LoginTurn& turn) {
    turn.taken = true;
    session_->storing = true;
    ++session_->logins;
    // The host must have a session in which to keep the token. It hears of the start once: not again after an end of
    // this connection's own, nor for a connection that joins the holders of a session. But another connection may
    // have ended the session since.
    const bool held = session_->holders != (standing_ == Standing::Holder ? 1 : 0);
    turn.start = (!started_ && !held) || (session_->endedBy != 0 && session_->endedBy != serial_);
    started_ = true;
    if (turn.start) {
        session_->endedBy = 0;
    }
    // This connection's messages may be running beside us, and `store` may fail. The process's token must not be
    // open to them for a moment: the bar comes down before it is stored, and goes up only once it has been replaced.
    if (identity.payload) {
        uncheckedLogin_ = ++logins_;
    }
}

bool ServerConnection::EndLogin(bool stored) {
    if (stored) {
        session_->storing = false;
        ++session_->logins;
    }
    --session_->loggingIn;
    --loggingIn_;
    session_->WakeAll();
    std::uint64_t ender = 0;
    if (endOwed_ && loggingIn_ == 0) {
        endOwed_ = false;
        // A close ends the session only with its last holder, and this connection holds it no more.
        if (standing_ != Standing::Closed || session_->holders == 0) {
            ender = serial_;
        }
    }
    if (session_->endPending != 0 && session_->loggingIn == 0) {
        // None of the logins that the end waited for has kept the session, so it ends after all.
        if (session_->holders == 0) {
            ender = session_->endPending;
        }
        session_->endPending = 0;
    }
    return ender != 0 && BeginEnd(ender);
}

bool ServerConnection::BeginEndLocked() {
    const Common::MutexLock lock(session_->mutex);
    return BeginEnd(serial_);
}

bool ServerConnection::BeginEnd(std::uint64_t ender) {
    if (session_->loggingIn != loggingIn_) {
        // Another connection is logging in. Its login keeps the session if it makes a holder; if not, the end follows.
        session_->endPending = ender;
        return false;
    }
    if (loggingIn_ != 0) {
        // Our own login would be stored after the end: it waits for the login.
        endOwed_ = true;
        return false;
    }
    session_->endedBy = ender;
    ++session_->announcing;
    return true;
}

void ServerConnection::Announce(std::string_view route) {
    context_->router.Announce(route, id_);
    const Common::MutexLock lock(session_->mutex);
    --session_->announcing;
    session_->WakeAll();
}

void ServerConnection::Close() {
    if (!session_) {
        standing_ = Standing::Closed;
        return;
    }
    bool end = false;
    const TokenLook look = LookForToken();
    {
        const Common::MutexLock lock(session_->mutex);
        const bool held = standing_.exchange(Standing::Closed) == Standing::Holder;
        if (held && --session_->holders == 0) {
            session_->identity = {};
        }
        // Another connection may hold the session as the same user, such as a client that has connected again before
        // we saw its old socket die. The session ends with its last holder.
        const bool ends = held ? session_->holders == 0 : started_ && !look.held && look.logins == session_->logins;
        end = ends && BeginEnd(serial_);
        // A login of this connection's that waits need wait no longer.
        session_->WakeAll();
    }
    if (end) {
        Announce(Routes::kSessionEnded);
    }
    context_->sessions.Leave(id_);
}

}  // namespace Corvalux

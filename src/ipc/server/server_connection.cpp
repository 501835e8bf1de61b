#include "ipc/server/server_connection.h"

#include <utility>

#include <corvalux/core/catalog/errors.h>

#include "ipc/message/record.h"
#include "ipc/message/routes.h"
#include "ipc/message/system_messages.h"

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

}  // namespace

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
    // The lock is held until the handler returns. Otherwise somebody could log in between our look and the handler's.
    const Common::MutexLock lock(session_->mutex);
    // A host may answer a start by making the session anew, so an intruder must not cause one. It may also answer by
    // bringing back an old session with its token, so we look again afterwards.
    if (!started_ && !IsIntruding()) {
        StartSession();
    }
    if (!Imp::HasRoutePrefix(message, Routes::kAuth) && IsIntruding()) {
        done(Errors::WrongSession(Common::Here(kOnMessage)));
        return;
    }
    Route(std::move(message), std::move(send), std::move(done));
}

bool ServerConnection::IsIntruding() const {
    return standing_ == Standing::Guest && context_->holdsToken(id_);
}

void ServerConnection::Route(Imp::Message message, Imp::SendFn send, Imp::DoneFn done) {
    if (!Imp::IsDisconnectMessage(message)) {
        context_->router.Dispatch(std::move(message), std::move(send), std::move(done));
        return;
    }
    if (session_) {
        const Common::MutexLock lock(session_->mutex);
        EndSession();
    } else {
        context_->router.Announce(Routes::kSessionEnded, id_);
    }
    done(Common::Success);
}

Common::Error ServerConnection::LogIn(const Identity& identity, const std::function<void()>& store) {
    const Common::MutexLock lock(session_->mutex);
    if (standing_ == Standing::Closed) {
        return Errors::SessionExpired(Common::Here());
    }
    const std::size_t otherHolders = session_->holders - (standing_ == Standing::Holder ? 1 : 0);
    if (otherHolders != 0 && !IsSameIdentity(session_->identity, identity)) {
        return Errors::WrongSession(Common::Here());
    }
    // The host must have a session in which to keep the token.
    if (!started_ || session_->ended) {
        StartSession();
    }

    // This connection's messages may be running beside us, and `store` may throw. The process's token must not be
    // open to them for a moment: the bar comes down before it is stored, and goes up only once it has been replaced.
    if (identity.payload) {
        uncheckedLogin_ = ++logins_;
    }
    store();
    if (!identity.payload) {
        uncheckedLogin_ = 0;
    }

    session_->identity = identity;
    session_->holders = otherHolders + 1;
    standing_ = Standing::Holder;
    return Common::Success;
}

void ServerConnection::Close() {
    if (!session_) {
        standing_ = Standing::Closed;
        return;
    }
    {
        const Common::MutexLock lock(session_->mutex);
        const bool held = standing_.exchange(Standing::Closed) == Standing::Holder;
        if (held && --session_->holders == 0) {
            session_->identity = {};
        }
        if (held || (started_ && !context_->holdsToken(id_))) {
            EndSession();
        }
    }
    context_->sessions.Leave(id_);
}

void ServerConnection::StartSession() {
    started_ = true;
    session_->ended = false;
    context_->router.Announce(Routes::kSessionStarted, id_);
}

void ServerConnection::EndSession() {
    session_->ended = true;
    context_->router.Announce(Routes::kSessionEnded, id_);
}

}  // namespace Corvalux

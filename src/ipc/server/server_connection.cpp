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

ServerConnection::~ServerConnection() {
    // Only now is nothing of this connection's left to run, a login's undoing included: a newcomer under the same
    // identifier would otherwise find a session of its own, and the host hear a start before this one's end.
    if (session_) {
        context_->sessions.Leave(id_);
    }
}

std::shared_ptr<ServerConnection> ServerConnection::Of(const Imp::SendFn& send) {
    const auto* const sender = send.target<Sender>();
    return sender != nullptr ? sender->connection : nullptr;
}

void ServerConnection::OnMessage(Imp::Message&& message, Detail::ReplyFn&& reply, Imp::DoneFn&& done) {
    const CallGate::Pass pass(context_->gate);
    if (!pass || closed_) {
        done(Errors::SessionExpired(Common::Here()));
        return;
    }
    const Common::Guid named = message.Session();
    if (!session_ && !named.IsNull()) {
        session_ = context_->sessions.Join(named);
        id_ = named;
        session_->Join(serial_);
    }
    if (named != id_) {
        done(Errors::WrongSession(Common::Here()));
        return;
    }
    Imp::SendFn send = Sender{shared_from_this(), std::move(reply)};
    Admit(std::move(message), std::move(send), std::move(done));
}

void ServerConnection::Admit(Imp::Message&& message, Imp::SendFn&& send, Imp::DoneFn&& done) {
    if (!session_) {
        // Nobody can log in under the zero identifier, so there is nothing to guard.
        context_->router.Announce(Routes::kSessionStarted, id_);
        Route(std::move(message), std::move(send), std::move(done));
    } else if (holder_) {
        // Its handlers look for the caller's token, in the session that the connection's login stored it in.
        const Sessional::MemoScope memo(id_, session_->GetSight(), memo_);
        RouteAsHolder(std::move(message), std::move(send), std::move(done));
    } else {
        AdmitGuest(message, send, done);
    }
}

void ServerConnection::AdmitGuest(const Imp::Message& message, const Imp::SendFn& send, const Imp::DoneFn& done) {
    const bool logsIn = Imp::HasRoutePrefix(message, Routes::kAuth);
    // Runs once the host has heard of the start, perhaps on the thread that told it.
    auto afterStart = [self = shared_from_this(), message, send, done] {
        const CallGate::Pass pass(self->Gate());
        if (!pass || self->closed_) {
            done(Errors::SessionExpired(Common::Here(kOnMessage)));
            return;
        }
        self->AdmitGuest(message, send, done);
    };
    switch (session_->EnterGuest(serial_, LookForToken(), logsIn, std::move(afterStart))) {
    case SessionState::Verdict::Refused:
        done(Errors::WrongSession(Common::Here(kOnMessage)));
        return;
    case SessionState::Verdict::Holder:
        RouteAsHolder(Imp::Message(message), Imp::SendFn(send), Imp::DoneFn(done));
        return;
    case SessionState::Verdict::Starting:
        session_->Drain();
        return;
    case SessionState::Verdict::Admitted:
        break;
    }
    if (logsIn) {
        Route(Imp::Message(message), Imp::SendFn(send), Imp::DoneFn(done));
        return;
    }
    // The guest was let in on the grounds that nobody holds the session, and logins wait for its handler to return.
    struct Leaving {
        ServerConnection& connection;
        ~Leaving() { connection.session_->LeaveGuest(connection.serial_); }
    } const leaving{*this};
    Route(Imp::Message(message), Imp::SendFn(send), Imp::DoneFn(done));
}

void ServerConnection::RouteAsHolder(Imp::Message&& message, Imp::SendFn&& send, Imp::DoneFn&& done) {
    if (uncheckedLogin_ != 0 && Imp::HasRoutePrefix(message, Routes::kRpc10Request)) {
        done(MakeAuthError(Errors::JwtInsufficientPrivileges(Common::Here(kOnMessage))));
        return;
    }
    Route(std::move(message), std::move(send), std::move(done));
}

SessionState::TokenLook ServerConnection::LookForToken() {
    SessionState::TokenLook look{.generation = session_->Generation(), .held = true};
    // This may ask the host's session manager, so not under the session's lock.
    Libevent::TraceFailure(Common::CatchError(Common::Here(), [&] { look.held = context_->holdsToken(id_); }));
    return look;
}

void ServerConnection::Route(Imp::Message&& message, Imp::SendFn&& send, Imp::DoneFn&& done) {
    // Only the server tells its host that a session starts or ends. For a peer these routes do not exist.
    const std::string_view route = Imp::RouteOf(message);
    if (route == Routes::kSessionStarted || route == Routes::kSessionEnded) {
        done(Errors::UnknownRoute(Common::Here(kOnMessage), route));
        return;
    }
    if (Imp::IsDisconnectMessage(message)) {
        if (!session_) {
            context_->router.Announce(Routes::kSessionEnded, id_);
            done(Common::Success);
            return;
        }
        session_->Disconnect(serial_, [done] { done(Common::Success); });
        session_->Drain();
        return;
    }
    if (route == Routes::kSessionClear && session_) {
        // The clear takes its turn with the starts and ends, so that no login's store runs beside it.
        session_->Clear(serial_, [context = context_, message, send, done] {
            context->router.Dispatch(Imp::Message(message), Imp::SendFn(send), Imp::DoneFn(done));
        });
        session_->Drain();
        return;
    }
    context_->router.Dispatch(std::move(message), std::move(send), std::move(done));
}

Common::Error ServerConnection::LogIn(const Identity& identity, const std::function<Common::Error()>& store,
                                      const std::function<void()>& unstore) {
    if (Common::Error refused = session_->BeginLogIn(serial_, identity)) {
        return refused;
    }
    if (Common::Error refused = session_->TakeTurn(serial_, identity)) {
        session_->Drain();
        return refused;
    }
    // This connection's messages may be running beside us, and `store` may fail. The process's token must not be
    // open to them for a moment: the bar comes down before it is stored, and goes up only once it has been replaced.
    if (identity.payload) {
        uncheckedLogin_ = ++logins_;
    }
    const Common::Error stored = Common::CatchError(Common::Here(), store);
    const SessionState::StoreEnd end = session_->EndStore(serial_, identity, stored);
    if (end.undo) {
        Libevent::TraceFailure(Common::CatchError(Common::Here(), [&] { unstore(); }));
        session_->Undone(serial_);
    } else if (!end.result) {
        holder_ = true;
        if (!identity.payload) {
            uncheckedLogin_ = 0;
        }
    }
    session_->Drain();
    return end.result;
}

void ServerConnection::Close() {
    if (closed_.exchange(true) || !session_) {
        return;
    }
    session_->Close(serial_);
    session_->Drain();
}

}  // namespace Corvalux

#include <cerrno>
#include <string>
#include <utility>

#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/security/identity.h>

#include "base/catch_error.h"
#include "ipc/message/auth_messages.h"
#include "ipc/server/service_calls.h"
#include "ipc/session/sessional.h"

namespace Corvalux {
namespace {

constexpr char kOnCreds[] = "OnCreds";
constexpr char kOnJwt[] = "OnJwt";

Common::Error CheckPassword(const Imp::Message& request, Authenticator* authenticator, Security::Token& token) {
    std::uint32_t kind = 0;
    Imp::BufferRef blob;
    if (Common::Error error = ParseCredMessage(request, kind, blob)) {
        return error;
    }
    if (authenticator == nullptr) {
        return Errors::AuthenticatorNotFound(Common::Here(kOnCreds));
    }
    return Common::CatchError(Common::Here(kOnCreds), [&] { return authenticator->Authenticate(kind, blob, token); });
}

}  // namespace

void ServiceCalls::SetTicketAddress(const Socket::Address& ipv4, const Socket::Address& ipv6) {
    ticketAddress_ = ipv4.IsEmpty() ? ipv6 : ipv4;
}

Common::Error ServiceCalls::IssueTicket(const Security::Token& token, SsoTicket& ticket) {
    ticket.ticket = tickets_.Issue(token, Common::DateTime::NowUtc());
    ticket.address = ticketAddress_;
    return Common::Success;
}

Common::Error ServiceCalls::GetToken(const Common::Guid& ticket, Security::Token& token) {
    return tickets_.Redeem(ticket, Common::DateTime::NowUtc(), token);
}

Common::Error ServiceCalls::OnTicket(Call& call) {
    Common::Guid ticket;
    Identity identity;
    Common::Error error = ParseTicketMessage(call.request, ticket);
    if (!error) {
        error = GetToken(ticket, identity.token);
    }
    if (!error) {
        error = Authorize(Common::Here(), identity.token);
    }
    if (!error) {
        return LogInFromLoop(call, identity, ServiceEvent::TicketAccepted, ServiceEvent::TicketRefused);
    }
    return Conclude(error, ServiceEvent::TicketAccepted, ServiceEvent::TicketRefused);
}

Common::Error ServiceCalls::StartCredentialsCheck(const Imp::Message& request, const Imp::SendFn& send,
                                                  const Imp::DoneFn& done) {
    const std::shared_ptr<ServerConnection> connection = ServerConnection::Of(send);
    // The authenticator is fetched here, since the server may have stopped by the time that the thread runs.
    return StartLoginThread(
        connection, done,
        [self = shared_from_this(), request, connection, authenticator = services_->GetAuthenticator()] {
            return self->OnCreds(request, *connection, authenticator.get());
        });
}

Common::Error ServiceCalls::StartLoginThread(const std::shared_ptr<ServerConnection>& connection,
                                             const Imp::DoneFn& done, std::function<Common::Error()> login) {
    std::function<void()> thread = [self = shared_from_this(), connection, login = std::move(login), done]() mutable {
        const Common::Error result = Common::CatchError(Common::Here(kOnCreds), login);
        // Once the peer has its answer, the host may be unloaded while this thread is still on its way out.
        login = nullptr;
        self->passwordChecks_.End(connection.get());
        // Without the memory for a status there is nobody left to tell.
        Common::CatchError(Common::Here(kOnCreds), [&] { done(result); });
    };
    if (!passwordChecks_.Begin(connection.get())) {
        return Common::Success.WithErrno(EAGAIN);
    }
    Common::Error error =
        Common::CatchError(Common::Here(kOnCreds), [&] { return checkThreads_->Run(std::move(thread)); });
    if (error) {
        passwordChecks_.End(connection.get());
    }
    return error;
}

Common::Error ServiceCalls::OnCreds(const Imp::Message& request, ServerConnection& connection,
                                    Authenticator* authenticator) {
    Identity identity;
    Common::Error error = CheckPassword(request, authenticator, identity.token);

    // The check may have taken any time, and the server did not wait for it.
    const CallGate::Pass pass(connection.Gate());
    if (!error && !pass) {
        error = Errors::SessionExpired(Common::Here());
    }
    if (!error) {
        error = Authorize(Common::Here(), identity.token);
    }
    if (!error) {
        error = LogIn(connection, request.Session(), identity);
    }
    return Conclude(error, ServiceEvent::CredentialsAccepted, ServiceEvent::CredentialsRefused);
}

Common::Error ServiceCalls::OnJwt(Call& call) {
    Identity identity{.token = {}, .payload = std::make_shared<Network::JWT::Payload>()};
    Common::Error error = DecodeJwt(call.request, *identity.payload);
    if (!error) {
        // This is no fault of the peer's, so it does not count as a refusal.
        const auto location = Common::Here();
        if (Common::Error failed =
                Common::CatchError(location, [&] { identity.token = Security::GetProcessToken(location); })) {
            return failed;
        }
        return LogInFromLoop(call, identity, ServiceEvent::JwtAccepted, ServiceEvent::JwtRefused);
    }
    return Conclude(error, ServiceEvent::JwtAccepted, ServiceEvent::JwtRefused);
}

Common::Error ServiceCalls::DecodeJwt(const Imp::Message& request, Network::JWT::Payload& payload) {
    std::string text;
    if (Common::Error error = ParseJwtMessage(request, text)) {
        return error;
    }
    // The host may replace the callback while it decodes.
    const std::shared_ptr<JwtCallback> callback = services_->GetJwtCallback();
    if (callback == nullptr) {
        return Errors::JwtNotAvailable(Common::Here(kOnJwt));
    }
    if (Common::Error error =
            Common::CatchError(Common::Here(kOnJwt), [&] { return callback->Decode(text, payload); })) {
        return error;
    }
    if (payload.subjectKind == Network::JWT::kAgentSubjectKind) {
        return Errors::JwtNotAvailableForAgents(Common::Here(kOnJwt));
    }
    return Common::Success;
}

Common::Error ServiceCalls::Authorize(const Common::ErrorLocation& location, const Security::Token& token) {
    const std::shared_ptr<AuthorizationCallback> callback = services_->GetAuthorizationCallback();
    if (callback == nullptr) {
        return Common::Success;
    }
    // An authenticator that gives no token has broken its contract. That is thrown, and is no refusal.
    const Security::Token user = Security::TokenSource(token).GetToken();
    const Common::Error refusal = Common::CatchError(location, [&] { return callback->Authorize(user); });
    return refusal ? Errors::AccessDenied(location).WithCause(refusal) : Common::Success;
}

Common::Error ServiceCalls::LogIn(ServerConnection& connection, const Common::Guid& session, const Identity& identity) {
    // The zero identifier binds no connection, so nothing would ever take the token away again.
    if (session.IsNull()) {
        return Errors::WrongSession(Common::Here());
    }
    return connection.LogIn(identity, [&] { return CacheInSession(identity, session); });
}

Common::Error ServiceCalls::LogInFromLoop(Call& call, const Identity& identity, ServiceEvent accepted,
                                          ServiceEvent refused) {
    const Common::Guid session = call.request.Session();
    if (session.IsNull()) {
        return Conclude(Errors::WrongSession(Common::Here()), accepted, refused);
    }
    const std::shared_ptr<ServerConnection> connection = ServerConnection::Of(call.send);
    ServerConnection::LoginTurn turn;
    Common::Error error = connection->BeginLogIn(identity, turn);
    if (!error && turn.taken) {
        error = connection->FinishLogIn(identity, turn, [&] { return CacheInSession(identity, session); });
    } else if (!error) {
        // The turn comes once the host's handlers for other connections, and what it is being told, have returned:
        // that may take any time, and the other connections of this loop must not wait for it. The pass keeps the
        // server for the login, as this handler's own does.
        const auto pass = std::make_shared<CallGate::Pass>(connection->Gate());
        if (*pass) {
            error = StartLoginThread(
                connection, call.done,
                [self = shared_from_this(), connection, pass, identity, session, turn, accepted, refused] {
                    return self->Conclude(connection->FinishLogIn(
                                              identity, turn, [&] { return self->CacheInSession(identity, session); }),
                                          accepted, refused);
                });
        } else {
            error = Errors::SessionExpired(Common::Here());
        }
        if (!error) {
            call.answeredLater = true;
            return Common::Success;
        }
        connection->AbandonLogIn();
    }
    return Conclude(error, accepted, refused);
}

Common::Error ServiceCalls::CacheInSession(const Identity& identity, const Common::Guid& session) {
    auto* const manager = services_->GetSessionManager();
    // A host without sessions still has logins; only its remote calls fail. But a host whose sessions have none
    // under the identifier, such as one that dropped it at its end, would keep no token, and the login would be a lie.
    if (Common::Error unkept = Sessional::SetToken(session, manager, identity.token, identity.payload);
        unkept && manager != nullptr) {
        return unkept;
    }
    UserInfoCache entry{identity.token, manager != nullptr ? manager->FindSession(Common::Here(), session) : nullptr};
    Sessional::SetSeq(session, manager, ++*sequenceCounter_);

    const Common::MutexLock lock(mutex_);
    std::swap(cache_[session], entry);
    return Common::Success;
}

Common::Error ServiceCalls::Conclude(const Common::Error& error, ServiceEvent accepted, ServiceEvent refused) {
    counters_.Count(error ? refused : accepted);
    return error ? MakeAuthError(error) : Common::Success;
}

}  // namespace Corvalux

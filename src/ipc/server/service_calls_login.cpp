#include <cerrno>
#include <string>
#include <utility>

#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/security/identity.h>

#include "base/catch_error.h"
#include "core/security/own_thread.h"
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
        error = LogIn(*ServerConnection::Of(call.send), call.request.Session(), identity);
    }
    return Conclude(error, ServiceEvent::TicketAccepted, ServiceEvent::TicketRefused);
}

Common::Error ServiceCalls::StartCredentialsCheck(const Imp::Message& request, const Imp::SendFn& send,
                                                  const Imp::DoneFn& done) {
    const std::shared_ptr<ServerConnection> connection = ServerConnection::Of(send);
    // The authenticator is fetched here, since the server may have stopped by the time that the thread runs.
    std::function<void()> check = [self = shared_from_this(), request, connection,
                                   authenticator = services_->GetAuthenticator(), done]() mutable {
        const Common::Error result = Common::CatchError(
            Common::Here(kOnCreds), [&] { return self->OnCreds(request, *connection, authenticator.get()); });
        // Once the peer has its answer, the host may be unloaded while this thread is still on its way out.
        authenticator.reset();
        self->passwordChecks_.End(connection.get());
        // Without the memory for a status there is nobody left to tell.
        Common::CatchError(Common::Here(kOnCreds), [&] { done(result); });
    };
    if (!passwordChecks_.Begin(connection.get())) {
        return Common::Success.WithErrno(EAGAIN);
    }
    Common::Error error =
        Common::CatchError(Common::Here(kOnCreds), [&] { return Security::StartDetachedThread(std::move(check)); });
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
        error = LogIn(*ServerConnection::Of(call.send), call.request.Session(), identity);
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
    return connection.LogIn(identity, [&] { CacheInSession(identity, session); });
}

void ServiceCalls::CacheInSession(const Identity& identity, const Common::Guid& session) {
    auto* const manager = services_->GetSessionManager();
    UserInfoCache entry{identity.token, manager != nullptr ? manager->FindSession(Common::Here(), session) : nullptr};
    // A host without sessions still has logins; only its remote calls fail.
    Sessional::SetToken(session, manager, identity.token, identity.payload);
    Sessional::SetSeq(session, manager, ++*sequenceCounter_);

    const Common::MutexLock lock(mutex_);
    std::swap(cache_[session], entry);
}

Common::Error ServiceCalls::Conclude(const Common::Error& error, ServiceEvent accepted, ServiceEvent refused) {
    counters_.Count(error ? refused : accepted);
    return error ? MakeAuthError(error) : Common::Success;
}

}  // namespace Corvalux

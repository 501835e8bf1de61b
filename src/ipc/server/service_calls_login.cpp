#include <cerrno>
#include <string>
#include <utility>

#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/security/identity.h>

#include "base/catch_error.h"
#include "ipc/message/auth_messages.h"
#include "ipc/message/record.h"
#include "ipc/message/routes.h"
#include "ipc/server/service_calls.h"
#include "ipc/session/sessional.h"

namespace Corvalux {
namespace {

constexpr char kOnTicket[] = "OnTicket";
constexpr char kOnCreds[] = "OnCreds";
constexpr char kOnJwt[] = "OnJwt";

struct LoginKind {
    std::string_view route;
    ServiceEvent accepted;
    ServiceEvent refused;
};

constexpr LoginKind kLoginKinds[] = {
    {Routes::kAuthTicket, ServiceEvent::TicketAccepted, ServiceEvent::TicketRefused},
    {Routes::kAuthPlainCredentials, ServiceEvent::CredentialsAccepted, ServiceEvent::CredentialsRefused},
    {Routes::kAuthJwt, ServiceEvent::JwtAccepted, ServiceEvent::JwtRefused},
};

const LoginKind& KindOf(std::string_view route) {
    for (const LoginKind& kind : kLoginKinds) {
        if (kind.route == route) {
            return kind;
        }
    }
    return kLoginKinds[1];
}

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

Common::Error ServiceCalls::StartLogIn(std::string_view route, const Imp::Message& request, const Imp::SendFn& send,
                                       const Imp::DoneFn& done) {
    const std::shared_ptr<ServerConnection> connection = ServerConnection::Of(send);
    if (!connection) {
        return Errors::WrongSession(Common::Here());
    }
    // The host's objects are fetched here, since the server may have stopped by the time that the thread runs.
    Verifier verify;
    if (route == Routes::kAuthTicket) {
        verify = [this, request] { return ProveTicket(request); };
    } else if (route == Routes::kAuthJwt) {
        verify = [this, request, callback = services_->GetJwtCallback()] { return ProveJwt(request, callback.get()); };
    } else {
        verify = [this, request, authenticator = services_->GetAuthenticator()] {
            return ProvePassword(request, authenticator.get());
        };
    }
    return StartLoginThread(connection, done,
                            [self = shared_from_this(), request, connection, verify = std::move(verify)] {
                                return self->RunLogIn(request, *connection, verify);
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

Common::Error ServiceCalls::RunLogIn(const Imp::Message& request, ServerConnection& connection,
                                     const Verifier& verify) {
    Proof proof = verify();
    if (proof.failure && !proof.refused) {
        return proof.failure;
    }
    Common::Error error = proof.failure;
    // The proof may have taken any time, and the server did not wait for it.
    const CallGate::Pass pass(connection.Gate());
    if (!error && !pass) {
        error = Errors::SessionExpired(Common::Here());
    }
    if (!error && proof.authorizeIn != nullptr) {
        error = Authorize(Common::Here(proof.authorizeIn), proof.identity.token);
    }
    if (!error && request.Session().IsNull()) {
        // The zero identifier binds no connection, so nothing would ever take the token away again.
        error = Errors::WrongSession(Common::Here());
    }
    if (!error) {
        const Common::Guid session = request.Session();
        error = connection.LogIn(
            proof.identity, [&] { return CacheInSession(proof.identity, session); }, [&] { Unstore(session); });
    }
    return Conclude(request, error);
}

ServiceCalls::Proof ServiceCalls::ProveTicket(const Imp::Message& request) {
    Proof proof;
    Common::Guid ticket;
    proof.failure = ParseTicketMessage(request, ticket);
    if (!proof.failure) {
        proof.failure = GetToken(ticket, proof.identity.token);
    }
    proof.authorizeIn = kOnTicket;
    return proof;
}

ServiceCalls::Proof ServiceCalls::ProvePassword(const Imp::Message& request, Authenticator* authenticator) {
    Proof proof;
    proof.failure = CheckPassword(request, authenticator, proof.identity.token);
    proof.authorizeIn = kOnCreds;
    return proof;
}

ServiceCalls::Proof ServiceCalls::ProveJwt(const Imp::Message& request, JwtCallback* callback) {
    Proof proof{.identity = {.token = {}, .payload = std::make_shared<Network::JWT::Payload>()}};
    std::string text;
    proof.failure = ParseJwtMessage(request, text);
    if (!proof.failure && callback == nullptr) {
        proof.failure = Errors::JwtNotAvailable(Common::Here(kOnJwt));
    }
    if (!proof.failure) {
        proof.failure =
            Common::CatchError(Common::Here(kOnJwt), [&] { return callback->Decode(text, *proof.identity.payload); });
    }
    if (!proof.failure && proof.identity.payload->subjectKind == Network::JWT::kAgentSubjectKind) {
        proof.failure = Errors::JwtNotAvailableForAgents(Common::Here(kOnJwt));
    }
    if (!proof.failure) {
        // This is no fault of the peer's, so it does not count as a refusal.
        const auto location = Common::Here(kOnJwt);
        proof.failure =
            Common::CatchError(location, [&] { proof.identity.token = Security::GetProcessToken(location); });
        proof.refused = !proof.failure;
    }
    return proof;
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

void ServiceCalls::Unstore(const Common::Guid& session) {
    DropFromCache(session);
    Sessional::SetToken(session, services_->GetSessionManager(), {}, nullptr);
}

Common::Error ServiceCalls::Conclude(const Imp::Message& request, const Common::Error& error) {
    const LoginKind& kind = KindOf(Imp::RouteOf(request));
    counters_.Count(error ? kind.refused : kind.accepted);
    return error ? MakeAuthError(error) : Common::Success;
}

}  // namespace Corvalux

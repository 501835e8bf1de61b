#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <corvalux/base/mutex.h>

#include "ipc/message/system_messages.h"
#include "ipc/server/identity.h"
#include "ipc/server/password_checks.h"
#include "ipc/server/server_connection.h"
#include "ipc/server/service_counters.h"
#include "ipc/server/ticket_table.h"
#include "ipc/session/external_services.h"
#include "ipc/sso/sso_ticket.h"

namespace Corvalux {

/// Answers the library's own routes: the logins, the handshake, and those under "/session/". Any thread may call.
///
/// It is always held by a shared pointer, since a password check or a handshake may outlast the server. What is left of
/// those by then uses neither `services` nor the counter.
class ServiceCalls final : public SsoTicketIssuer, public std::enable_shared_from_this<ServiceCalls> {
public:
    /// `calls` hears that a cleared session's calls are to end, as it hears of an end.
    ServiceCalls(ExternalServices* services, std::atomic<std::uint64_t>* sequenceCounter,
                 const Imp::ConnectedBlock& connectedBlock, std::shared_ptr<SessionListener> calls);
    /// The threads that wait for password checks end.
    ~ServiceCalls() override;

    /// The route handler. `send` is the one that a ServerConnection made, or is empty for the server's own messages.
    void Process(const Imp::Message& request, const Imp::SendFn& send, Imp::DoneFn done);

    /// Where tickets are to be presented: the IPv4 address, unless that is empty. Called before the first is issued.
    void SetTicketAddress(const Socket::Address& ipv4, const Socket::Address& ipv6);
    Common::Error IssueTicket(const Security::Token& token, SsoTicket& ticket) override;
    /// Redeems a ticket.
    Common::Error GetToken(const Common::Guid& ticket, Security::Token& token);

    /// Whether a token lies under the identifier, here or in the host's session. The host may keep one for longer than
    /// any connection lasts.
    bool HoldsToken(const Common::Guid& session);

private:
    /// A request that is answered before its handler returns.
    struct Call {
        const Imp::Message& request;
        const Imp::SendFn& send;
        const Imp::DoneFn& done;
        /// Sent before the result, if the handler sets it.
        Imp::Message reply{};
    };
    using Handler = Common::Error (ServiceCalls::*)(Call& call);

    struct UserInfoCache {
        Security::Token token;
        std::shared_ptr<Core::Sessions::Session> session;
    };

    /// What a login's first step has found out.
    struct Proof {
        Identity identity;
        Common::Error failure;
        /// Whether the failure is the peer's, which is counted as a refusal and given the form of one.
        bool refused = true;
        /// Where the host's authorization callback is to be asked, or null if it is not.
        const char* authorizeIn = nullptr;
    };
    using Verifier = std::function<Proof()>;

    static Handler FindHandler(std::string_view route);
    void OnConnect(const Imp::Message& request, const Imp::SendFn& send, Imp::DoneFn done);

    // The logins. Each is proved, on a thread of its own since the host's code may take any time, and then stored.
    /// Unless it fails, the login's thread calls `done`.
    Common::Error StartLogIn(std::string_view route, const Imp::Message& request, const Imp::SendFn& send,
                             const Imp::DoneFn& done);
    /// Runs `login` on a thread of its own, which gives its result to `done`. Fails, and runs nothing, if too many run.
    Common::Error StartLoginThread(const std::shared_ptr<ServerConnection>& connection, const Imp::DoneFn& done,
                                   std::function<Common::Error()> login);
    Common::Error RunLogIn(const Imp::Message& request, ServerConnection& connection, const Verifier& verify);
    Proof ProveTicket(const Imp::Message& request);
    Proof ProvePassword(const Imp::Message& request, Authenticator* authenticator);
    Proof ProveJwt(const Imp::Message& request, JwtCallback* callback);
    Common::Error Authorize(const Common::ErrorLocation& location, const Security::Token& token);
    /// Fails if the host lends sessions but has none under the identifier, since the token would be lost.
    Common::Error CacheInSession(const Identity& identity, const Common::Guid& session);
    /// Takes away what CacheInSession has stored.
    void Unstore(const Common::Guid& session);
    /// Counts the outcome of a login, and gives a failure the form in which the peer sees it.
    Common::Error Conclude(const Imp::Message& request, const Common::Error& error);

    // The routes under "/session/".
    Common::Error OnSessionStarted(Call& call);
    Common::Error OnSessionEnded(Call& call);
    Common::Error OnClearSession(Call& call);
    Common::Error OnUserInfo(Call& call);
    Security::Token CachedToken(const Common::Guid& session);
    void DropFromCache(const Common::Guid& session);

    ExternalServices* const services_;
    const std::shared_ptr<SessionListener> calls_;
    std::atomic<std::uint64_t>* const sequenceCounter_;
    const Imp::ConnectedBlock connectedBlock_;
    Socket::Address ticketAddress_;
    TicketTable tickets_;
    PasswordChecks passwordChecks_;
    const std::shared_ptr<CheckThreads> checkThreads_ = std::make_shared<CheckThreads>();
    ServiceCounters counters_;

    Common::Mutex mutex_;
    std::map<Common::Guid, UserInfoCache> cache_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux

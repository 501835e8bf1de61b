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
    ServiceCalls(ExternalServices* services, std::atomic<std::uint64_t>* sequenceCounter,
                 const Imp::ConnectedBlock& connectedBlock);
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
        /// Set by a handler that has given `done` to a thread of its own, which answers instead.
        bool answeredLater = false;
    };
    using Handler = Common::Error (ServiceCalls::*)(Call& call);

    struct UserInfoCache {
        Security::Token token;
        std::shared_ptr<Core::Sessions::Session> session;
    };

    static Handler FindHandler(std::string_view route);
    void OnConnect(const Imp::Message& request, const Imp::SendFn& send, Imp::DoneFn done);

    // The logins.
    Common::Error OnTicket(Call& call);
    Common::Error OnJwt(Call& call);
    /// Unless it fails, a thread of its own calls `done`.
    Common::Error StartCredentialsCheck(const Imp::Message& request, const Imp::SendFn& send, const Imp::DoneFn& done);
    /// Runs `login` on a thread of its own, which gives its result to `done`. Fails, and runs nothing, if too many run.
    Common::Error StartLoginThread(const std::shared_ptr<ServerConnection>& connection, const Imp::DoneFn& done,
                                   std::function<Common::Error()> login);
    Common::Error OnCreds(const Imp::Message& request, ServerConnection& connection, Authenticator* authenticator);
    Common::Error DecodeJwt(const Imp::Message& request, Network::JWT::Payload& payload);
    Common::Error Authorize(const Common::ErrorLocation& location, const Security::Token& token);
    /// On a thread that may wait.
    Common::Error LogIn(ServerConnection& connection, const Common::Guid& session, const Identity& identity);
    /// On the loop thread, which must not wait: a login that has to wait for its turn goes on on a thread of its own,
    /// which concludes it. The result is concluded too.
    Common::Error LogInFromLoop(Call& call, const Identity& identity, ServiceEvent accepted, ServiceEvent refused);
    /// Fails if the host lends sessions but has none under the identifier, since the token would be lost.
    Common::Error CacheInSession(const Identity& identity, const Common::Guid& session);
    /// Counts the outcome of a login, and gives a failure the form in which the peer sees it.
    Common::Error Conclude(const Common::Error& error, ServiceEvent accepted, ServiceEvent refused);

    // The routes under "/session/".
    Common::Error OnSessionStarted(Call& call);
    Common::Error OnSessionEnded(Call& call);
    Common::Error OnClearSession(Call& call);
    Common::Error OnUserInfo(Call& call);
    Security::Token CachedToken(const Common::Guid& session);
    void DropFromCache(const Common::Guid& session);

    ExternalServices* const services_;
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

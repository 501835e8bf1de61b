/*
 * Takes a request by its route along one of three ways. A handshake or a login finishes later and
 * reports through `done`, while the other routes run a handler from a table and have their result
 * when it returns. A handshake that succeeds also lifts the bar on remote calls that an earlier
 * token login left on the connection.
 */
#include "ipc/server/service_calls.h"

#include <utility>

#include <corvalux/core/catalog/errors.h>

#include "ipc/message/record.h"
#include "ipc/message/routes.h"
#include "ipc/server/handshake.h"

namespace Corvalux {

ServiceCalls::ServiceCalls(ExternalServices* services, std::atomic<std::uint64_t>* sequenceCounter,
                           const Imp::ConnectedBlock& connectedBlock, std::shared_ptr<SessionListener> calls)
    : services_(services),
      calls_(std::move(calls)),
      sequenceCounter_(sequenceCounter),
      connectedBlock_(connectedBlock) {}

ServiceCalls::~ServiceCalls() {
    checkThreads_->Stop();
}

ServiceCalls::Handler ServiceCalls::FindHandler(std::string_view route) {
    static constexpr std::pair<std::string_view, Handler> kHandlers[] = {
        {Routes::kSessionStarted, &ServiceCalls::OnSessionStarted},
        {Routes::kSessionEnded, &ServiceCalls::OnSessionEnded},
        {Routes::kSessionClear, &ServiceCalls::OnClearSession},
        {Routes::kUserInfo, &ServiceCalls::OnUserInfo},
    };
    // The whole route has to match. For anything else the result is null, which Process turns into
    // RouteNotImplemented.
    for (const auto& [handled, handler] : kHandlers) {
        if (handled == route) {
            return handler;
        }
    }
    return nullptr;
}

void ServiceCalls::Process(const Imp::Message& request, const Imp::SendFn& send, Imp::DoneFn done) {
    counters_.Count(ServiceEvent::Request);
    const std::string_view route = Imp::RouteOf(request);
    if (route == Routes::kConnect) {
        // The callback holds the object, because the counters are its members and the handshake
        // may end after Process has returned.
        OnConnect(request, send, [self = shared_from_this(), done = std::move(done)](const Common::Error& result) {
            self->counters_.Count(result ? ServiceEvent::HandshakeFailed : ServiceEvent::HandshakePassed);
            done(result);
        });
        return;
    }
    if (route == Routes::kAuthPlainCredentials || route == Routes::kAuthTicket || route == Routes::kAuthJwt) {
        // Only a login that could not be started is answered here; otherwise its thread calls
        // `done`, so the two never both do.
        if (const Common::Error error = StartLogIn(route, request, send, done)) {
            done(Conclude(request, error));
        }
        return;
    }

    // Holds references only, so a handler must not keep it beyond its return.
    Call call{.request = request, .send = send, .done = done};
    const Handler handler = FindHandler(route);
    const Common::Error result =
        handler != nullptr ? (this->*handler)(call) : Errors::RouteNotImplemented(Common::Here(), route);
    if (!call.reply) {
        done(result);
        return;
    }
    // A failure to send outweighs the handler's result: a success whose reply is lost is reported
    // as the sending error.
    send(std::move(call.reply),
         [result, done = std::move(done)](const Common::Error& sent) { done(sent ? sent : result); });
}

void ServiceCalls::OnConnect(const Imp::Message& request, const Imp::SendFn& send, Imp::DoneFn done) {
    const std::shared_ptr<ServerConnection> connection = ServerConnection::Of(send);
    // The login's number is read before the handshake starts. If it is 1 and another token login
    // makes it 2 meanwhile, PassHandshake(1) changes nothing.
    RunHandshake(
        *services_, request,
        [connection, login = connection->UncheckedLogin(), session = request.Session(), block = connectedBlock_, send,
         done = std::move(done)](const Common::Error& error, const Core::IpcHandshakeReply& reply) {
            if (error) {
                done(error);
                return;
            }
            // Precedes the reply, since the peer may make remote calls as soon as it has that.
            connection->PassHandshake(login);
            send(Imp::MakeConnectedMessage(session, block, reply), done);
        });
}

}  // namespace Corvalux

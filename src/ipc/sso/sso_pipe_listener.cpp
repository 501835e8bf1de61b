#include "ipc/sso/sso_pipe_listener.h"

#include <corvalux/core/catalog/errors.h>

#include "base/catch_error.h"
#include "base/little_endian.h"

namespace Corvalux {
namespace {

void AppendRecord(Common::Bytes& reply, Common::ByteView bytes) {
    Common::Append(reply, static_cast<std::uint32_t>(bytes.size()));
    reply.insert(reply.end(), bytes.begin(), bytes.end());
}

}  // namespace

SsoPipeListener::SsoPipeListener(std::string pipeName, SsoTicketIssuer& issuer, bool localTokens)
    : PipeListenerBase(std::move(pipeName), localTokens), issuer_(issuer) {}

SsoPipeListener::~SsoPipeListener() {
    End();
}

void SsoPipeListener::ConnectionEstablished(std::unique_ptr<Network::Pipe>& pipe) {
    // The pipe is left to the accept loop, which closes it, and until then keeps the client to its time limit.
    const Common::Error failure = Common::CatchError(Common::Here(), [&] {
        const Security::Token token = ReceiveToken(*pipe);
        SsoTicket ticket;
        const Common::Error outcome =
            token.IsEmpty() ? Errors::ReceiveTokenFailed(Common::Here()) : issuer_.IssueTicket(token, ticket);
        SendReply(*pipe, outcome, ticket);
    });
    if (failure) {
        OnError(failure);
    }
}

void SsoPipeListener::SendReply(Network::Pipe& pipe, const Common::Error& outcome, const SsoTicket& ticket) {
    Common::Bytes reply;
    AppendRecord(reply, Common::Error::Serialize(outcome));
    if (!outcome) {
        Common::Append(reply, ticket.ticket);
        AppendRecord(reply, {reinterpret_cast<const std::uint8_t*>(ticket.address.Get()), ticket.address.Length()});
    }
    pipe.Write(reply.data(), reply.size());  // A client that has gone away simply misses it.
}

}  // namespace Corvalux

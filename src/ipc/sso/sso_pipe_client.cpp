/*
 * Runs the client's half of the exchange over one pipe: the token goes out, an outcome record
 * comes back, and only after a success do the ticket and its address follow. A read that returns
 * zero and a reply that makes no sense give the same error, the second marked with EBADMSG.
 * Returned and thrown errors meet in GetTicket, so a caller has one field to look at.
 */
#include "ipc/sso/sso_pipe_client.h"

#include <netinet/in.h>

#include <cerrno>

#include <corvalux/core/catalog/errors.h>

#include "base/catch_error.h"
#include "core/network/pipe_records.h"
#include "ipc/sso/token_records.h"

namespace Corvalux {
namespace {

using Connectivity::TokenKind;

Common::Error ReplyCutShort(const Common::ErrorLocation& location) {
    return Errors::SocketReceiveFailed(location);
}

Common::Error ReplyDamaged(const Common::ErrorLocation& location) {
    return Errors::SocketReceiveFailed(location).WithErrno(EBADMSG);
}

void SendToken(Network::Pipe& pipe, const Security::Token& token) {
    const bool external = token.Has(Security::TokenFlag::External);
    const TokenKind kind = external ? TokenKind::External : TokenKind::Native;
    pipe.Write(&kind, sizeof kind);  // A broken pipe shows in the record that follows.
    if (external) {
        Connectivity::SendExternalToken(pipe, token);
    } else {
        Connectivity::SendNativeToken(pipe, token);
    }
}

Common::Error RecvOutcome(Network::Pipe& pipe) {
    std::uint32_t length = 0;
    if (pipe.Read(&length, sizeof length) == 0) {
        return ReplyCutShort(Common::Here());
    }
    // The peer chose this length: check it before allocating. Every outcome holds at least its version byte, so an
    // empty one is no success.
    if (length == 0 || length > Network::kMaxPipeRecordSize) {
        return ReplyDamaged(Common::Here());
    }
    Common::Bytes outcome(length);
    if (pipe.Read(outcome.data(), length) == 0) {
        return ReplyCutShort(Common::Here());
    }
    // A record is checked before it is decoded, so that damage is reported as such and not taken
    // for the server's own answer.
    return Common::Error::IsDamagedRecord(outcome) ? ReplyDamaged(Common::Here()) : Common::Error::Deserialize(outcome);
}

}  // namespace

SsoTicket SsoPipeClient::GetTicket(const std::string& pipeName, const Security::Token& token,
                                   std::optional<std::chrono::steady_clock::time_point> deadline) {
    SsoTicket ticket;
    ticket.error = Common::CatchError(Common::Here(), [&] { return Exchange(pipeName, token, deadline, ticket); });
    return ticket;
}

Common::Error SsoPipeClient::Exchange(const std::string& pipeName, const Security::Token& token,
                                      std::optional<std::chrono::steady_clock::time_point> deadline,
                                      SsoTicket& ticket) {
    const std::unique_ptr<Network::Pipe> pipe =
        Network::ConnectToNamedPipe(pipeName, Network::kPipeConnectionTag, deadline);
    SendToken(*pipe, token);
    if (Common::Error error = RecvOutcome(*pipe)) {
        return error;
    }
    return RecvTicket(ticket, *pipe);
}

Common::Error SsoPipeClient::RecvTicket(SsoTicket& ticket, Network::Pipe& pipe) {
    struct {
        Common::Guid ticket;
        std::uint32_t addressLength = 0;
    } head;
    // The struct is filled with raw bytes from the pipe, so padding would shift the length and all
    // that follows it.
    static_assert(sizeof head == sizeof head.ticket + sizeof head.addressLength);
    if (pipe.Read(&head, sizeof head) == 0) {
        return ReplyCutShort(Common::Here());
    }

    // The length picks the address family: on Linux 16 bytes for IPv4 and 28 for IPv6. Accepting
    // no other also keeps the next read within sockaddr_storage.
    const bool ipv4 = head.addressLength == sizeof(sockaddr_in);
    if (!ipv4 && head.addressLength != sizeof(sockaddr_in6)) {
        return Errors::IncorrectAddressSize(Common::Here(), head.addressLength);
    }
    sockaddr_storage received = {};
    if (pipe.Read(&received, head.addressLength) == 0) {
        return ReplyCutShort(Common::Here());
    }
    // The family inside must agree with the length, so 16 bytes that name the IPv6 family are
    // refused.
    if (received.ss_family != (ipv4 ? GetInetFamily() : GetInet6Family())) {
        return ReplyDamaged(Common::Here());
    }

    // Written only after the last check, so a damaged reply leaves the caller's ticket and address
    // as they were.
    ticket.ticket = head.ticket;
    ticket.address = Socket::Address(&received, head.addressLength);
    // The any-address is fit for binding but names no host to connect to. The port is kept: the
    // IPv4 any-address with port 9000 becomes IPv4 loopback with port 9000.
    if (ticket.address.IsAny()) {
        const std::uint16_t port = ticket.address.GetPort();
        ticket.address = ipv4 ? Socket::Address::LoopbackIPv4(port) : Socket::Address::LoopbackIPv6(port);
    }
    return Common::Success;
}

}  // namespace Corvalux

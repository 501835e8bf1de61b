#include "ipc/client/dialer.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstdint>

#include <corvalux/core/catalog/errors.h>

#include "core/network/locality.h"
#include "core/network/resolve.h"
#include "ipc/client/connect_race.h"
#include "ipc/client/keep_alive.h"
#include "ipc/sso/sso_pipe_client.h"
#include "ipc/transport/api.h"

namespace Corvalux {

Common::Error Dialer::Dial(PeerLink& link) const {
    const std::string& host = request_.logon.host;
    Socket::AddressList addresses = Socket::Resolve(host, {.socketType = SOCK_STREAM, .protocol = IPPROTO_TCP});
    if (addresses.empty()) {
        return Errors::ResolveAddressFailed(Common::Here("Connect"), host);
    }
    return Dial(std::move(addresses), link);
}

Common::Error Dialer::Dial(Socket::AddressList addresses, PeerLink& link) const {
    const Socket::Locality locality = Socket::Locate(addresses);
    link.isLocal = locality != Socket::Locality::Remote;
    if (link.isLocal && !request_.logon.HasCredentials()) {
        return SignOn(link);
    }
    if (const Config::Endpoint* secure = FindEndpoint(request_.endpoints, request_.peerType, Config::kTlsProtocol)) {
        if (locality != Socket::Locality::Loopback) {
            const ClientTlsSettings tls{.peerName = request_.logon.host,
                                        .certificate = request_.logon.certificate,
                                        .tlsPeerType = secure->tlsPeerType};
            return SocketConnect(addresses, secure->port, &tls, link.socket);
        }
        // Whoever answers name lookups could add a loopback address to its own, and get the password without TLS.
        std::erase_if(addresses, [](const Socket::Address& address) { return !address.IsLoopback(); });
    }
    return SocketConnect(addresses, GetImpPort(request_.endpoints, request_.peerType), nullptr, link.socket);
}

Common::Error Dialer::SignOn(PeerLink& link) const {
    const std::string& given = request_.logon.pipeName;
    const std::string pipeName = given.empty() ? GetHostLocalPath(request_.endpoints, request_.peerType) : given;
    if (pipeName.empty()) {
        return Errors::NoSsoPipe(Common::Here("Connect"));
    }
    const SsoTicket answer = SsoPipeClient::GetTicket(pipeName, request_.caller, request_.deadline.End());
    if (answer.error) {
        return request_.deadline.HasPassed() ? Errors::EventProcessingTimeout(Common::Here("Connect")) : answer.error;
    }
    link.ticket = answer.ticket;

    const auto race = std::make_shared<ConnectRace>(1);
    StartAttempt(race, answer.address, SslContext());
    return race->Wait(link.socket);
}

Common::Error Dialer::TlsContextFor(const ClientTlsSettings& settings, SslContext& context) const {
    return request_.tlsContexts != nullptr ? request_.tlsContexts->Get(settings, context)
                                           : TlsContextCache::Build(settings, context);
}

Common::Error Dialer::SocketConnect(const Socket::AddressList& addresses, std::uint16_t port,
                                    const ClientTlsSettings* tls, SocketInfo& socket) const {
    const Logon& logon = request_.logon;
    const auto race = std::make_shared<ConnectRace>(addresses.size());
    for (Socket::Address address : addresses) {
        if (address.GetPort() == 0) {
            address.SetPort(logon.port != 0 ? logon.port : port);
        }
        SslContext ssl;
        if (address.GetPort() == 0) {
            race->Report({}, Errors::PortMissing(Common::Here(), address.ToHostName().value_or(""), logon.host));
        } else if (const Common::Error error = tls != nullptr ? TlsContextFor(*tls, ssl) : Common::Success) {
            race->Report({}, error);
        } else {
            StartAttempt(race, address, std::move(ssl));
        }
    }
    return race->Wait(socket);
}

void Dialer::StartAttempt(const std::shared_ptr<ConnectRace>& race, const Socket::Address& address,
                          SslContext ssl) const {
    Libevent::Api::Instance()->Connect(
        request_.tag, address, AttemptTimeoutMs(), std::move(ssl), request_.onSocketEvent,
        [race](const SocketInfo& socket, const Common::Error& error) { race->Report(socket, error); });
}

std::uint32_t Dialer::AttemptTimeoutMs() const {
    const std::uint64_t silence = std::uint64_t{request_.logon.keepAlivePeriodMs} * KeepAlive::kSilentPeriodsAllowed;
    return request_.deadline.RemainingMs(static_cast<std::uint32_t>(std::min<std::uint64_t>(silence, UINT32_MAX)));
}

}  // namespace Corvalux

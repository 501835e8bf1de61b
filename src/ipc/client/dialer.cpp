#include "ipc/client/dialer.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include <corvalux/base/event.h>
#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/security/identity.h>

#include "core/network/locality.h"
#include "core/network/resolve.h"
#include "ipc/client/connect_race.h"
#include "ipc/client/keep_alive.h"
#include "ipc/sso/sso_pipe_client.h"
#include "ipc/transport/api.h"

namespace Corvalux {

namespace {

/// The race's decision, as the end of the dial.
ConnectRace::DecidedFn Deliver(PeerLink link, Dialer::DialedFn dialed) {
    return [link = std::move(link), dialed = std::move(dialed)](const SocketInfo& winner,
                                                                const Common::Error& error) mutable {
        link.socket = winner;
        dialed(link, error);
    };
}

}  // namespace

void Dialer::Dial(DialedFn dialed) const {
    const std::string& host = request_.logon.host;
    Socket::AddressList addresses = Socket::Resolve(host, {.socketType = SOCK_STREAM, .protocol = IPPROTO_TCP});
    if (addresses.empty()) {
        dialed({}, Errors::ResolveAddressFailed(Common::Here("Connect"), host));
        return;
    }
    Dial(std::move(addresses), std::move(dialed));
}

void Dialer::Dial(Socket::AddressList addresses, DialedFn dialed) const {
    const Socket::Locality locality = Socket::Locate(addresses);
    PeerLink link{.isLocal = locality != Socket::Locality::Remote};
    if (link.isLocal && !request_.logon.HasCredentials()) {
        SignOn(std::move(link), std::move(dialed));
        return;
    }
    if (const Config::Endpoint* secure = FindEndpoint(request_.endpoints, request_.peerType, Config::kTlsProtocol)) {
        if (locality != Socket::Locality::Loopback) {
            const ClientTlsSettings tls{.peerName = request_.logon.host,
                                        .certificate = request_.logon.certificate,
                                        .tlsPeerType = secure->tlsPeerType};
            SocketConnect(addresses, secure->port, &tls, std::move(link), std::move(dialed));
            return;
        }
        // Whoever answers name lookups could add a loopback address to its own, and get the password without TLS.
        std::erase_if(addresses, [](const Socket::Address& address) { return !address.IsLoopback(); });
    }
    SocketConnect(addresses, GetImpPort(request_.endpoints, request_.peerType), nullptr, std::move(link),
                  std::move(dialed));
}

Common::Error Dialer::Dial(Socket::AddressList addresses, PeerLink& link) const {
    struct Ending {
        Common::Event over{false, false};
        PeerLink link;
        Common::Error error;
    };
    const auto ending = std::make_shared<Ending>();
    Dial(std::move(addresses), [ending](const PeerLink& dialed, const Common::Error& error) {
        ending->link = dialed;
        ending->error = error;
        ending->over.Set();
    });
    ending->over.Wait();
    if (!ending->error) {
        link = ending->link;
    }
    return ending->error;
}

void Dialer::SignOn(PeerLink link, DialedFn dialed) const {
    const std::string& given = request_.logon.pipeName;
    const std::string pipeName = given.empty() ? GetHostLocalPath(request_.endpoints, request_.peerType) : given;
    if (pipeName.empty()) {
        dialed({}, Errors::NoSsoPipe(Common::Here("Connect")));
        return;
    }
    // Read only here, since it costs a few system calls that no other way needs.
    const SsoTicket answer =
        SsoPipeClient::GetTicket(pipeName, Security::GetCurrentToken(Common::Here("Connect")), request_.deadline.End());
    if (answer.error) {
        dialed({},
               request_.deadline.HasPassed() ? Errors::EventProcessingTimeout(Common::Here("Connect")) : answer.error);
        return;
    }
    link.ticket = answer.ticket;
    StartAttempt(std::make_shared<ConnectRace>(1, Deliver(std::move(link), std::move(dialed))), answer.address,
                 SslContext());
}

Common::Error Dialer::TlsContextFor(const ClientTlsSettings& settings, SslContext& context) const {
    return request_.tlsContexts != nullptr ? request_.tlsContexts->Get(settings, context)
                                           : TlsContextCache::Build(settings, context);
}

void Dialer::SocketConnect(const Socket::AddressList& addresses, std::uint16_t port, const ClientTlsSettings* tls,
                           PeerLink link, DialedFn dialed) const {
    const Logon& logon = request_.logon;
    const auto race = std::make_shared<ConnectRace>(addresses.size(), Deliver(std::move(link), std::move(dialed)));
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

#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/tls/ssl_context.h"
#include "ipc/client/connect_deadline.h"
#include "ipc/client/connect_race.h"
#include "ipc/client/connection.h"
#include "ipc/client/endpoints.h"
#include "ipc/client/logon.h"
#include "ipc/client/tls_context_cache.h"
#include "ipc/transport/socket_info.h"

namespace Corvalux {

/// The way from a logon to a connected socket, for one connect:
///
///     the peer is on this machine and there are no credentials   a ticket from its pipe, then plain TCP
///     the peer is a loopback address, or its kind has no TLS     plain TCP to "imp"
///     otherwise                                                  TLS to "imp-tls", checked against the pin
///
/// Nothing is retried, and TLS never falls back to plain.
class Dialer {
public:
    struct Request {
        const Endpoints& endpoints;
        PeerType peerType;
        const Logon& logon;
        std::uint64_t tag;
        SocketEventFn onSocketEvent;
        /// Where TLS contexts come from, with the pins. Null builds one for each connect, which trusts no server that
        /// OpenSSL rejects.
        TlsContextCache* tlsContexts = nullptr;
        /// Bounds the pipe exchange, the TCP connect and the TLS handshake together.
        ConnectDeadline deadline{0};
    };

    /// Hears how a dial has ended. On success it owns the link's socket; a failure leaves nothing behind.
    using DialedFn = std::function<void(const PeerLink& link, const Common::Error& error)>;

    explicit Dialer(Request request) : request_(std::move(request)) {}

    /// Starts the dial; it blocks only for the pipe exchange of single sign-on, which the calling thread's identity
    /// makes, and which throws when that cannot be had. `dialed` runs once: on the loop thread that connected the
    /// socket, or with a failure, on any thread and perhaps before this returns. The request need not outlive this
    /// call.
    void Dial(DialedFn dialed) const;

    /// The same for a host whose addresses are known. There must be at least one.
    void Dial(Socket::AddressList addresses, DialedFn dialed) const;

    /// The same, blocking until it has ended.
    Common::Error Dial(Socket::AddressList addresses, PeerLink& link) const;

private:
    void SignOn(PeerLink link, DialedFn dialed) const;
    Common::Error TlsContextFor(const ClientTlsSettings& settings, SslContext& context) const;

    /// Tries all addresses at once, with TLS unless `tls` is null. One without a port gets the logon's, or else `port`.
    void SocketConnect(const Socket::AddressList& addresses, std::uint16_t port, const ClientTlsSettings* tls,
                       PeerLink link, DialedFn dialed) const;
    void StartAttempt(const std::shared_ptr<ConnectRace>& race, const Socket::Address& address, SslContext ssl) const;
    /// What is left of the deadline, and no more than a keep-alive would wait for a silent peer.
    std::uint32_t AttemptTimeoutMs() const;

    const Request request_;
};

}  // namespace Corvalux

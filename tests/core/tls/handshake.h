/*
 * Connects a TLS client and server inside one process, so that tests can inspect both ends. The
 * two config helpers select the mode of peer type 1 and fill in what a test varies. A Handshake
 * opens an SSL state for each end over a socket pair, and Run then drives both in turn. Tests may
 * adjust the states through Client and Server between construction and Run.
 */
#pragma once

#include <sys/socket.h>

#include <stdexcept>
#include <variant>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <corvalux/base/unique_fd.h>

#include "core/tls/ssl_context.h"

namespace Testing {

inline Network::SSLServerConfig ServerPresenting(std::shared_ptr<Network::CertificateObject> certificate) {
    Network::SSLServerConfig config;
    Corvalux::SetSslModeForPeerType(1, config);
    config.certificate = std::move(certificate);
    return config;
}

inline Network::SSLClientConfig ClientCheckingWith(std::shared_ptr<Network::CheckCertificateCallback> check,
                                                   std::string peerName = "server") {
    Network::SSLClientConfig config;
    Corvalux::SetSslModeForPeerType(1, config);
    config.checkCallback = std::move(check);
    config.peerName = std::move(peerName);
    return config;
}

/// Both ends of a TLS connection over a socket pair, driven by one thread.
class Handshake {
public:
    /// An end is ours, or one of OpenSSL's own from a context that the test made as it needs, and keeps.
    using Party = std::variant<Corvalux::SslContext, SSL_CTX*>;

    Handshake(Party client, Party server) : client_{std::move(client)}, server_{std::move(server)} {
        int sockets[2];
        // The sockets must not block: one thread plays both ends, and would wait forever for an
        // answer that it has to send itself.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sockets) != 0) {
            throw std::runtime_error("no socket pair");
        }
        client_.Open(sockets[0]);
        server_.Open(sockets[1]);
    }

    Handshake(const Network::SSLClientConfig& client, const Network::SSLServerConfig& server)
        : Handshake(Corvalux::SslContext::CreateClient(client), Corvalux::SslContext::CreateServer(server)) {}

    ~Handshake() {
        // The body runs before the members are destroyed, so both sockets are still open when the
        // states are released.
        ReleaseClient();
        Corvalux::SslContext::ReleaseState(server_.state);
    }

    /// Whether both ends completed the handshake.
    bool Run() {
        constexpr int kMoreThanEnoughFlights = 8;
        // Each call goes as far as the data received allows and then returns, so its result says
        // little; the finished state is asked for afterwards.
        for (int flight = 0; flight < kMoreThanEnoughFlights; ++flight) {
            SSL_connect(client_.state);
            SSL_accept(server_.state);
        }
        // A failed or waiting call may leave entries in this thread's error queue, which later
        // checks expect to be empty.
        ERR_clear_error();
        return SSL_is_init_finished(client_.state) && SSL_is_init_finished(server_.state);
    }

    // This also resets the pointer to null, so the destructor may release the client a second
    // time.
    void ReleaseClient() { Corvalux::SslContext::ReleaseState(client_.state); }

    SSL* Client() const { return client_.state; }
    SSL* Server() const { return server_.state; }

private:
    struct End {
        void Open(int descriptor) {
            socket.Reset(descriptor);
            if (const auto* ours = std::get_if<Corvalux::SslContext>(&party)) {
                if (const Common::Error error = ours->GetState(state)) {
                    throw std::runtime_error(Common::Describe(error));
                }
            } else {
                state = SSL_new(std::get<SSL_CTX*>(party));
            }
            // SSL_set_fd does not take over the descriptor; closing it stays with the socket
            // member.
            SSL_set_fd(state, descriptor);
        }

        Party party;
        Common::UniqueFd socket;
        SSL* state = nullptr;
    };

    End client_;
    End server_;
};

}  // namespace Testing

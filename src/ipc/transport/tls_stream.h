#pragma once

#include "core/tls/ssl_context.h"
#include "ipc/transport/stream.h"
#include "ipc/transport/tcp_stream.h"

using BIO = struct bio_st;
using BIO_METHOD = struct bio_method_st;

namespace Corvalux::Libevent {

/// TLS over a TcpStream.
///
/// OpenSSL reaches the socket only through this class, which tells it "try again" whatever went wrong and keeps the
/// real outcome. So a peer that vanishes reads the same as on a plain socket, and no error depends on a stale errno.
class TlsStream final : public Stream {
public:
    enum class Role { Client, Server };

    /// `tcp` must stay open until this stream has been destroyed.
    TlsStream(TcpStream& tcp, SslContext context) : tcp_(tcp), context_(std::move(context)) {}
    /// Tells the peer that the connection ends.
    ~TlsStream() override;

    /// Makes the TLS state. Nothing else may be called unless this has succeeded.
    Common::Error Start(Role role);

    /// Takes the handshake as far as the socket allows.
    Common::Error Handshake();
    bool IsEstablished() const;
    /// Whether the unfinished handshake waits for the socket to take bytes, and not for the peer to send some.
    bool WantsToWrite() const;

    Transfer Read(std::span<const iovec> into) override;
    Transfer Write(std::span<const iovec> from) override;
    bool HoldsInput() const override { return holdsInput_; }

private:
    BIO* CreateBio();
    int ReadRecords(BIO* bio, char* into, std::size_t size, std::size_t* read);
    int WriteRecord(BIO* bio, const char* from, std::size_t size, std::size_t* written);

    /// Comes before each series of OpenSSL calls.
    void Prepare();
    /// Why an OpenSSL call stopped short; success if the socket would block.
    Common::Error Explain(int result, const Common::ErrorLocation& location);

    TcpStream& tcp_;
    const SslContext context_;
    SSL* ssl_ = nullptr;
    BIO_METHOD* bioMethod_ = nullptr;
    Common::Error socketFailure_;
    /// A read came up short, so another before the next poll would be a wasted system call.
    bool socketIsEmpty_ = false;
    bool moreToWrite_ = false;
    bool holdsInput_ = false;
};

}  // namespace Corvalux::Libevent

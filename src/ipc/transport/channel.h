#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "ipc/transport/input_buffer.h"
#include "ipc/transport/output_queue.h"
#include "ipc/transport/poller.h"
#include "ipc/transport/tcp_stream.h"
#include "ipc/transport/tls_stream.h"

namespace Corvalux::Libevent {

/// The bytes of one connection, plain or TLS, from its connect to its close. It knows nothing of completions.
///
/// It tells its watcher when there is something to do. The socket is read at most once for each poll, so a peer that
/// never stops sending cannot hold up the loop, and it is written only by Settle, so what a step queued leaves
/// together.
class Channel : Common::NonCopyable {
public:
    /// `socket` is an accepted one, or none for an outgoing connection.
    Channel(Poller& poller, Watcher& watcher, Common::UniqueFd socket, SslContext ssl);

    /// Comes first, and once.
    Common::Error Activate();
    /// Returns 0 if the connection is under way, or else an errno value.
    int StartConnect(const Socket::Address& address, std::uint32_t timeoutMs);
    /// Takes the connect and the TLS handshake as far as they can go.
    Common::Error Establish();
    /// Gives up a connect or a handshake that is under way. An open channel goes on writing.
    void AbandonEstablishing();

    bool IsEstablishing() const { return phase_ == Phase::Connecting || phase_ == Phase::Handshaking; }
    bool IsOpen() const { return phase_ == Phase::Open; }

    /// Fills the room of `buffers` as far as the input goes. True when none is left.
    bool Fill(std::span<Imp::BufferRef> buffers);
    /// How the input ended, once every byte that came before has been taken; until then success.
    Common::Error LookForEnd();
    /// Whether the peer has ended its output in good order, and has taken all that was written to it so far.
    bool InputEndedInOrder() const;
    /// Of the first write that failed.
    const Common::Error& WriteFailure() const { return writeFailure_; }

    /// Fails only if an earlier write has failed.
    Common::Error Append(std::span<const Imp::BufferRef> buffers, bool borrowed);
    /// The same for the packet that carries a message.
    Common::Error AppendPacket(const Ipc_ImpMessage& record);
    /// The same for a copy of the bytes.
    Common::Error AppendBytes(Common::ByteView bytes);
    std::size_t UnsentBytes() const { return output_.Size(); }

    /// From now on IsDrained tells when the output has left this machine, cannot leave it, or has had its time.
    void StartDraining(std::uint32_t timeoutMs);
    bool IsDrained() const;

    /// Writes what it can, and says what to poll for.
    Common::Error Settle();
    /// Writes what the socket takes at once, and closes it.
    void Close();

private:
    enum class Phase { Idle, Connecting, Handshaking, Open, Ended };

    Stream& Bytes() { return tls_ ? static_cast<Stream&>(*tls_) : tcp_; }
    void OnTcpConnected();
    void Open();
    /// True if it read anything.
    bool ReadSocket(Imp::BufferRef* target);
    void Flush();

    TcpStream tcp_;
    std::unique_ptr<TlsStream> tls_;
    Watch readable_;
    Watch writable_;
    /// Limits the connect, and later the draining.
    Watch deadline_;
    InputBuffer input_;
    OutputQueue output_;
    Common::Error inputEnd_;
    Common::Error writeFailure_;
    Phase phase_ = Phase::Idle;
    /// The last write came up short, and the socket has not been writable since.
    bool blocked_ = false;
    bool draining_ = false;
};

}  // namespace Corvalux::Libevent

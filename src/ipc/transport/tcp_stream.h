#pragma once

#include <corvalux/base/unique_fd.h>

#include "core/network/address.h"
#include "ipc/transport/stream.h"

namespace Corvalux::Libevent {

/// A non-blocking TCP socket. It never raises SIGPIPE.
class TcpStream final : public Stream {
public:
    /// `socket` is an accepted one, or none if StartConnect is to make it.
    explicit TcpStream(Common::UniqueFd socket) : socket_(std::move(socket)) {}

    int Fd() const { return socket_.Get(); }

    /// Returns 0 if the connection is under way, or else an errno value.
    int StartConnect(const Socket::Address& address);
    /// How the connect went, once the socket has become writable.
    Common::Error FinishConnect();

    Transfer Read(std::span<const iovec> into) override;
    Transfer Write(std::span<const iovec> from) override { return Send(from, 0); }
    bool HoldsInput() const override { return false; }

    /// Like Write, but lets the system wait for the write that is about to follow, so as to send full segments.
    Transfer WritePart(std::span<const iovec> from) { return Send(from, MSG_MORE); }

    /// From now on the socket counts as writable only while the system holds nothing that it has yet to send.
    void WritableOnlyWhenSent();

    void Close();

private:
    /// How far a read has seen the peer's bytes come.
    enum class Input {
        Flowing,  ///< More may follow.
        Ended,    ///< A read found the end of the stream or a failure, after which nothing more arrives.
    };

    Transfer Send(std::span<const iovec> from, int flags);

    Common::UniqueFd socket_;
    Input input_ = Input::Flowing;
};

/// Sets an option whose value is an int. On failure errno tells why.
bool SetSocketOption(int fd, int level, int name, int value);

}  // namespace Corvalux::Libevent

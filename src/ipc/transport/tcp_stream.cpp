/*
 * Carries gathered reads and writes over one non-blocking socket and turns errno values into
 * Transfer results. The connection comes from the constructor or from StartConnect, whose outcome
 * FinishConnect fetches later. A read that ends in an error marks the input as ended, and Close
 * uses that mark to decide whether unread bytes must be drained first.
 */
#include "ipc/transport/tcp_stream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

#include <corvalux/core/catalog/errors.h>

#include "core/network/create_socket.h"
#include "ipc/transport/socket_error.h"

namespace Corvalux::Libevent {

namespace {

msghdr MessageOver(std::span<const iovec> pieces) {
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(pieces.data());
    message.msg_iovlen = pieces.size();
    return message;
}

Transfer Failed(int errnum, const Common::ErrorLocation& location) {
    // Neither one ends the connection, so the caller sees zero bytes without an error and tries
    // again.
    if (errnum == EAGAIN || errnum == EINTR) {
        return {};
    }
    // This is how a write learns that the peer had closed in good order.
    if (errnum == EPIPE) {
        return {0, Errors::PeerDisconnected(location)};
    }
    return {0, SocketError(errnum, location)};
}

// Gives up on a peer that keeps sending.
void DiscardInput(int fd) {
    // 64 full reads of 16 KiB come to 1 MiB. A read that leaves room in the sink ends the loop
    // sooner, as do the end of the stream and an error.
    constexpr int kMaxReads = 64;
    char sink[16 * 1024];
    int reads = 0;
    while (reads < kMaxReads && recv(fd, sink, sizeof sink, 0) == sizeof sink) {
        ++reads;
    }
}

}  // namespace

bool SetSocketOption(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

int TcpStream::StartConnect(const Socket::Address& address) {
    Common::UniqueFd socket = Socket::CreateSocket(address.Family(), SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (!socket) {
        return errno;
    }
    SetSocketOption(socket.Get(), IPPROTO_TCP, TCP_NODELAY, 1);
    // With EINPROGRESS, and after EINTR too, the connect goes on in the background.
    if (connect(socket.Get(), address.Get(), address.Length()) != 0 && errno != EINPROGRESS && errno != EINTR) {
        return errno;
    }
    socket_ = std::move(socket);
    return 0;
}

Common::Error TcpStream::FinishConnect() {
    int errnum = 0;
    socklen_t length = sizeof errnum;
    // Reading SO_ERROR also clears it, so the outcome can be fetched only once.
    if (getsockopt(Fd(), SOL_SOCKET, SO_ERROR, &errnum, &length) != 0) {
        errnum = errno;
    }
    return errnum == 0 ? Common::Success : SocketError(errnum, Common::Here());
}

Transfer TcpStream::Read(std::span<const iovec> into) {
    msghdr message = MessageOver(into);
    // `into` must have room for at least one byte, because a result of 0 is taken for the end of
    // the stream.
    const ssize_t bytes = recvmsg(Fd(), &message, 0);
    if (bytes > 0) {
        return {static_cast<std::size_t>(bytes)};
    }
    Transfer transfer =
        bytes == 0 ? Transfer{0, Errors::PeerDisconnected(Common::Here())} : Failed(errno, Common::Here());
    if (transfer.error) {
        input_ = Input::Ended;
    }
    return transfer;
}

Transfer TcpStream::Send(std::span<const iovec> from, int flags) {
    const msghdr message = MessageOver(from);
    const ssize_t bytes = sendmsg(Fd(), &message, flags | MSG_NOSIGNAL);
    return bytes >= 0 ? Transfer{static_cast<std::size_t>(bytes)} : Failed(errno, Common::Here());
}

void TcpStream::WritableOnlyWhenSent() {
    // With a mark of 1, even a single unsent byte keeps the socket from being writable.
    SetSocketOption(Fd(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, 1);
}

void TcpStream::Close() {
    if (socket_) {
        // Closing with input unread resets the connection, and that drops the output which the system still holds.
        // Once the input has ended there is none left to read.
        if (input_ == Input::Flowing) {
            DiscardInput(Fd());
        }
        socket_.Reset();
    }
}

}  // namespace Corvalux::Libevent

#include "support/raw_peer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

#include <corvalux/ipc/message/packet_prefix.h>

#include "base/little_endian.h"
#include "ipc/message/system_messages.h"
#include "support/inbox.h"

namespace Testing {

namespace Imp = Corvalux::Imp;

namespace {

void Check(bool succeeded, const char* what) {
    if (!succeeded) {
        throw std::system_error(errno, std::generic_category(), what);
    }
}

// A call on a socket that has a time limit is not restarted after a signal.
template <typename Call>
auto Restarting(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR) {
        result = call();
    }
    return result;
}

Common::UniqueFd Patient(Common::UniqueFd socket) {
    Check(static_cast<bool>(socket), "socket");
    const timeval limit{kPatience.count(), 0};
    const int on = 1;
    setsockopt(socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(socket.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    setsockopt(socket.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return socket;
}

Common::UniqueFd SocketFor(const Socket::Address& address) {
    return Common::UniqueFd(socket(address.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
}

}  // namespace

Common::Bytes PacketOf(const Imp::Message& message) {
    Common::Bytes packet;
    for (const Imp::BufferRef& buffer : message.Serialize()) {
        packet.insert(packet.end(), buffer.data.get(), buffer.data.get() + buffer.size);
    }
    return packet;
}

RawPeer::RawPeer(const Socket::Address& address) : RawPeer(SocketFor(address)) {
    Check(Restarting([&] { return connect(Fd(), address.Get(), address.Length()); }) == 0, "connect");
}

RawPeer::RawPeer(Common::UniqueFd connected) : socket_(Patient(std::move(connected))) {}

void RawPeer::Write(Common::ByteView bytes) {
    while (!bytes.empty()) {
        const ssize_t written = Restarting([&] { return send(Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL); });
        Check(written > 0, "send");
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

Common::Bytes RawPeer::Read(std::size_t count) {
    Common::Bytes bytes(count);
    for (std::size_t filled = 0; filled < count;) {
        const ssize_t read = Restarting([&] { return recv(Fd(), bytes.data() + filled, count - filled, 0); });
        Check(read >= 0, "recv");
        if (read == 0) {
            throw std::runtime_error("the connection ended early");
        }
        filled += static_cast<std::size_t>(read);
    }
    return bytes;
}

Imp::Message RawPeer::Receive() {
    const Common::Bytes start = Read(sizeof(Imp::PacketPrefix));
    const auto prefix = Common::Load<Imp::PacketPrefix>(start.data());
    const Common::Bytes rest = Read(std::size_t{prefix.headerLength} + prefix.metaLength + prefix.bodyLength);
    Imp::Message message;
    if (const auto error = Imp::Message::Parse({Imp::BufferRef::Copy(start), Imp::BufferRef::Copy(rest)}, message)) {
        throw std::runtime_error(Common::Describe(error));
    }
    return message;
}

std::optional<Imp::Message> RawPeer::ReceiveUnlessEnded() {
    return WaitForEnd() ? std::nullopt : std::optional(Receive());
}

bool RawPeer::WaitForEnd() {
    char next = 0;
    const ssize_t read = Restarting([&] { return recv(Fd(), &next, 1, MSG_PEEK); });
    Check(read >= 0 || errno != EAGAIN, "recv");
    return read <= 0;
}

Common::Error RawPeer::Call(const Imp::Message& request, std::vector<Imp::Message>* replies) {
    Send(request);
    for (;;) {
        Imp::Message message = Receive();
        if (Imp::IsStatusMessage(message)) {
            Common::Guid answered;
            Common::Error result;
            if (Imp::ParseStatusMessage(message, answered, result) || answered == request.Id()) {
                return result;
            }
        } else if (!Imp::IsAckMessage(message) && replies != nullptr) {
            replies->push_back(std::move(message));
        }
    }
}

void RawPeer::EndOutput() {
    Check(shutdown(Fd(), SHUT_WR) == 0, "shutdown");
}

void RawPeer::Reset() {
    const linger abort{1, 0};
    setsockopt(Fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    Close();
}

RawListener::RawListener(const Socket::Address& address) : socket_(Patient(SocketFor(address))) {
    Check(bind(socket_.Get(), address.Get(), address.Length()) == 0, "bind");
    Check(listen(socket_.Get(), SOMAXCONN) == 0, "listen");
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    Check(getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&bound), &length) == 0, "getsockname");
    address_ = Socket::Address(&bound, length);
}

RawPeer RawListener::Accept() {
    return RawPeer(
        Common::UniqueFd(Restarting([&] { return accept4(socket_.Get(), nullptr, nullptr, SOCK_CLOEXEC); })));
}

}  // namespace Testing

#include "ipc/transport/listener_node.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include <corvalux/core/catalog/errors.h>
#include <corvalux/platform/log.h>

#include "base/catch_error.h"
#include "core/network/create_socket.h"
#include "ipc/transport/socket_error.h"
#include "ipc/transport/tcp_stream.h"

namespace Corvalux::Libevent {

namespace {

/// A rush of new peers must not keep the loop from those that it has.
constexpr int kMaxAcceptsPerStep = 64;
constexpr std::uint32_t kPauseMs = 100;

bool Listen(int fd, const Socket::Address& address) {
    // Accepted sockets inherit the last two options.
    return SetSocketOption(fd, SOL_SOCKET, SO_REUSEADDR, 1) &&
           (address.IsIPv4() || SetSocketOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1)) &&
           SetSocketOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1) && SetSocketOption(fd, IPPROTO_TCP, TCP_NODELAY, 1) &&
           bind(fd, address.Get(), address.Length()) == 0 && listen(fd, SOMAXCONN) == 0;
}

void ReportInternalError(int errnum) {
    // The host's logging service gets the format and its arguments, not a line made beforehand.
    const std::string text = ErrnoText(errnum);
    Logging::LogWithTagFormat(Logging::Failure, Logging::kChannel, "[Corvalux] Internal error: %d, %s", Logging::Here(),
                              errnum, text.c_str());
    std::fprintf(stderr, "[Corvalux] Internal error: %d, %s\n", errnum, text.c_str());
}

}  // namespace

ListenerNode::ListenerNode(NodeId id, Agenda& agenda, Poller& poller, const Socket::Address& address,
                           Socket::Address* bound, AcceptFn accept)
    : Node(id, agenda),
      address_(address),
      bound_(bound),
      accept_(std::move(accept)),
      readable_(poller, *this, Watch::Condition::Readable),
      pause_(poller, *this, Watch::Condition::Elapsed) {}

void ListenerNode::Take(Request& request) {
    if (auto* start = std::get_if<StartTask>(&request)) {
        result_.swap(start->done);
    } else if (auto* close = std::get_if<CloseTask>(&request)) {
        const bool cancel = close->kind == CloseTask::Kind::Cancel;
        closeRequests_.push_back(std::move(*close));
        Fail(cancel ? Errors::ListeningCanceled(Common::Here()) : Errors::NodeFreed(Common::Here()));
        freed_ = freed_ || !cancel;
    }
}

void ListenerNode::Process(Reports& reports) {
    if (!socket_) {
        if (!error_) {
            error_ = Bind();
        }
        reports.Complete(result_, error_);
        freed_ = freed_ || error_;
    }
    // A cancel ends only the wait for the result: a listener that is open goes on accepting.
    if (!freed_ && (readable_.TakeFired() || pause_.TakeFired())) {
        AcceptWaiting();
    }
    FinishCloseRequests(reports);
}

void ListenerNode::Close() {
    readable_.Reset();
    pause_.Reset();
    socket_.Reset();
    accept_ = nullptr;
}

Common::Error ListenerNode::Bind() {
    socket_ = Socket::CreateSocket(address_.Family(), SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (!socket_ || !Listen(socket_.Get(), address_) || !readable_.SetEnabled(socket_.Get(), true)) {
        const int reason = errno;
        return Errors::BindListenerFailed(Common::Here("Activate"), address_.GetPort()).WithErrno(reason);
    }
    return bound_ != nullptr ? ReadBoundAddress() : Common::Success;
}

Common::Error ListenerNode::ReadBoundAddress() {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int reason = errno;
        const auto& failure = address_.IsIPv4() ? Errors::GetIpv4SocketNameFailed : Errors::GetIpv6SocketNameFailed;
        return failure(Common::Here("Activate")).WithErrno(reason);
    }
    *bound_ = Socket::Address(&address, length);
    return Common::Success;
}

void ListenerNode::AcceptWaiting() {
    if (!readable_.SetEnabled(socket_.Get(), true)) {
        Pause(errno);
        return;
    }
    for (int count = 0; count < kMaxAcceptsPerStep; ++count) {
        Common::UniqueFd socket(accept4(socket_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (socket) {
            failing_ = false;
            TraceFailure(Common::CatchError(Common::Here(), [&] { accept_(std::move(socket)); }));
        } else if (errno == EAGAIN) {
            return;
        } else if (errno != EINTR && errno != ECONNABORTED) {
            Pause(errno);
            return;
        }
    }
}

// The peer that could not be accepted is still waiting, so the socket would be readable again at once.
void ListenerNode::Pause(int errnum) {
    if (pause_.StartTimer(kPauseMs)) {
        readable_.Reset();
    }
    if (!std::exchange(failing_, true)) {
        ReportInternalError(errnum);
    }
}

}  // namespace Corvalux::Libevent

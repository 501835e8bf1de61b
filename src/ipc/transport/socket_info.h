#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include <corvalux/base/error.h>
#include <corvalux/ipc/message/buffer.h>

#include "core/network/address.h"

namespace Corvalux {

namespace Libevent {
class IoBase;
}

/// Names one socket or listener. Unique among all loops of an Api and never reused; 0 names nothing.
using NodeId = std::uint64_t;

/// The handle of a socket. It owns nothing: the socket lives until it is freed through `io` or the loop stops.
struct SocketInfo {
    /// Chosen by the socket's owner and handed back in every socket event. The transport never interprets it.
    std::uint64_t tag = 0;
    NodeId node = 0;
    /// The loop that serves the socket. The pointer stays good for as long as the Api exists, also after TearDown.
    Libevent::IoBase* io = nullptr;
    /// Set by the owner of an accepted socket.
    bool serverSide = false;
    /// Set on an outgoing connection that uses TLS.
    bool tls = false;
    /// Whom an outgoing connection was made to; empty on an accepted socket.
    Socket::Address address{};
};

enum class SockEvt : std::uint32_t {
    /// The connection stands, its TLS handshake included.
    Connected = 0,
    /// The socket has failed, and the error says how: PeerDisconnected for an orderly end. Reported at most once.
    Closed = 1,
};

/// Hears a socket's events on its loop thread, after the completions that the same cause brought about.
using SocketEventFn = std::function<void(std::uint64_t tag, NodeId node, SockEvt event, Common::Error error)>;

/// Appends the room for the rest of a receive, whose length the buffers filled so far tell; or says why it cannot go
/// on. It runs on the loop thread, and may do nothing else. `context` is the one that came with it.
using ExtendFn = Common::Error (*)(void* context, Imp::BufferList& buffers);

/// What a listener calls on its loop thread for each socket that it accepts.
struct ListenCallback {
    /// Gives the tag and the event callable of the socket, whose node does not exist yet.
    std::function<std::pair<std::uint64_t, SocketEventFn>()> NewConnection;
    /// The node exists now, and the owner posts its first receive.
    std::function<void(std::uint64_t tag, Libevent::IoBase* io, NodeId node)> Accepted;
};

}  // namespace Corvalux

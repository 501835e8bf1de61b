#pragma once

#include <cstdint>
#include <functional>

#include <corvalux/base/guid.h>
#include <corvalux/ipc/message/message.h>
#include <corvalux/ipc/message/route_handler.h>

#include "ipc/transport/call_load.h"
#include "ipc/transport/socket_info.h"

namespace Corvalux::Detail {

enum class RecvMode : std::uint32_t {
    /// Every request gets "/sys/ack" before its handler runs, and "/sys/status" each time the handler completes.
    /// The loop reads nothing more while the requests under way are past their bounds. When the peer ends its output
    /// in good order, `ended` hears of it at once, the calls under way still send their replies and statuses, and then
    /// the loop drains and frees the socket itself, for at most kFinishDrainMs, without a further event.
    Server = 0,
    /// Nothing is answered but pings.
    Client = 1,
};

/// Sends a message on the socket of a receive loop. Any thread may call it, also after the loop has ended.
using ReplyFn = std::function<void(Imp::Message message, Imp::DoneFn done)>;

/// Runs on the socket's loop thread for each message except "/sys/ping", and in a client except "/sys/ack" and
/// "/sys/status" too. It may keep `send` and `done` and call them on any thread. An exception that it throws is traced
/// and counts as `done` with that failure.
using RecvHandler = std::function<void(Imp::Message message, ReplyFn send, Imp::DoneFn done)>;

/// Hears a "/sys/status" in a client's loop: the identifier of the request and its result, or the failure to read
/// them, in which case an identifier that was not read is null.
using StatusHandler = std::function<void(const Common::Guid& request, const Common::Error& result)>;

/// Starts the receive loop of a socket and returns at once. The loop answers pings by itself. It ends, and frees the
/// socket, at the first failed receive, malformed prefix or packet for which there is no memory; the socket's
/// owner hears of that through SockEvt::Closed, with the reason.
/// `ended` hears the reason too, for an owner that may have missed the event: it can come before this call.
/// A client's loop takes "/sys/ack" and "/sys/status" itself, and makes no message of them: it drops the first, and
/// gives what the second says to `onStatus`, whose failure to read it included. A server's never calls `onStatus`.
/// In server mode `bounds` limit the requests under way; a request is under way until its handler first completes.
void Recv(const SocketInfo& socket, RecvMode mode, RecvHandler handler, Imp::DoneFn ended = {},
          StatusHandler onStatus = {}, Libevent::CallBounds bounds = {});

/// How long the last replies of a peer that has ended its output have to leave.
inline constexpr std::uint32_t kFinishDrainMs = 2000;

}  // namespace Corvalux::Detail

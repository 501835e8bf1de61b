#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <corvalux/base/error.h>
#include <corvalux/base/unique_fd.h>
#include <corvalux/ipc/message/buffer.h>
#include <corvalux/ipc/message/route_handler.h>

#include "core/network/address.h"
#include "core/tls/ssl_context.h"
#include "ipc/message/packet_writer.h"
#include "ipc/transport/call_load.h"
#include "ipc/transport/socket_info.h"

namespace Corvalux::Libevent {

class EventLoop;

/// One event loop with the sockets and listeners that live on it.
///
/// Only the loop thread touches a socket. Any thread, the loop thread too, may post an operation; posting never blocks.
/// Each completion runs exactly once, on the loop thread and with no lock held, and may be empty. The exception is a
/// failure found while posting, which is reported on the calling thread before the operation returns: above all
/// InvalidHandleSpecified, for a node that has been freed or a loop that has stopped.
///
/// What is posted for a socket at one time completes in this order: connect, sends, receives, cancels and frees. The
/// socket's events follow. An exception that leaves a completion or an event callable is traced, and the loop goes on.
class IoBase {
public:
    /// Throws CreateEventLoopFailed.
    explicit IoBase(std::atomic<NodeId>* nodeIds);
    IoBase(const IoBase&) = delete;
    IoBase& operator=(const IoBase&) = delete;
    ~IoBase();

    /// One step of the loop thread: waits for work, does it, and writes what it queued.
    Common::Error Dispatch();
    /// How many steps the loop thread has finished. A count that stands still while work is posted means that the
    /// loop is busy, in a handler of a host perhaps, and reads nothing. Any thread may ask.
    std::uint64_t StepsTaken() const { return steps_.load(std::memory_order_relaxed); }

    /// Fails everything with IoShutdown and closes it. `done` runs after the other completions, or at once if the loop
    /// has stopped already.
    void Stop(Imp::DoneFn done);
    bool IsStopped() const;

    /// Whether the calling thread serves a loop, and so must not wait for one.
    static bool OnLoopThread();

    /// `accepted` is a connected, non-blocking socket, or none for an outgoing one. Returns 0 if the loop has stopped.
    NodeId AddSocket(std::uint64_t tag, Common::UniqueFd accepted, SocketEventFn onSocketEvent, SslContext ssl = {});

    /// Fills `bound`, unless it is null, before `result` runs. A listener that fails frees itself.
    /// If the loop has stopped, returns 0 and reports LibeventShutDown at once.
    NodeId AddListener(Socket::Address address, Socket::Address* bound, SslContext ssl, ListenCallback callbacks,
                       Imp::DoneFn result);

    /// Completes when the connection stands, its TLS handshake included. A `timeoutMs` of 0 sets no limit.
    void Connect(NodeId node, std::uint32_t timeoutMs, Imp::DoneFn done, Socket::Address address);

    /// Fills each buffer from its size to its capacity. The list and its bytes belong to the loop until `done` runs.
    /// What arrived before the stream ended is delivered before the end is reported.
    /// `extend`, if given, is called once, with `context`, when the buffers are full; its failure is that of the
    /// receive alone.
    ///
    /// The owner of an accepted socket who gives `load` reads nothing while it is past its bounds, and finishes the
    /// calls under way when the peer ends its output in good order: then receives fail with PeerDisconnected, sends go
    /// on, and the socket reports no close until a write fails or the owner frees it.
    void Recv(NodeId node, Imp::BufferList& buffers, Imp::DoneFn done, ExtendFn extend = nullptr,
              void* context = nullptr, std::shared_ptr<const CallLoad> load = nullptr);

    /// Sends leave in the order of posting. `done` runs when the loop has taken the bytes, not when the peer has; only
    /// then may the caller change them, so never if `done` is empty.
    void Send(NodeId node, Imp::BufferList buffers, Imp::DoneFn done);

    /// Like Send, but spares large buffers a copy: the caller leaves the bytes alone even after `done` has run, until
    /// the peer has answered them or the connection has ended.
    void SendShared(NodeId node, Imp::BufferList buffers, Imp::DoneFn done);

    /// Sends the packet that carries the message, whose bytes are shared as those of SendShared are; a message that has
    /// been sent is not changed. It spares the sender the list of buffers that the packet would take.
    void SendMessage(NodeId node, Imp::Message message, Imp::DoneFn done);

    /// Sends a copy of the packet.
    void SendPacket(NodeId node, const Imp::SmallPacket& packet, Imp::DoneFn done);

    /// Fails a socket's pending and later operations with IoCanceled, and reports it closed. It stays open until freed.
    void Cancel(NodeId node, Imp::DoneFn done = {});

    /// Closes a socket or a listener. Pending operations fail with NodeFreed, and no further event is queued. Of the
    /// sends that have completed, whatever the system does not take at once is lost.
    /// When `done` runs, nothing is left that could call the node's owner.
    void FreeNode(NodeId node, Imp::DoneFn done = {});

    /// Like FreeNode, but first lets out everything that was sent before, for at most `timeoutMs`. From now on nothing
    /// is received and no event is queued.
    void DrainAndFree(NodeId node, std::uint32_t timeoutMs, Imp::DoneFn done = {});

    /// Like FreeNode, for someone other than the owner: the socket reports itself closed with `reason`, unless it has
    /// reported that already.
    void Abort(NodeId node, const Common::Error& reason);

private:
    std::atomic<NodeId>& nodeIds_;
    const std::unique_ptr<EventLoop> loop_;
    std::atomic<std::uint64_t> steps_ = 0;
};

}  // namespace Corvalux::Libevent

/*
 * Turns each operation into a request for one node and brings it to the loop: straight to the node
 * if the calling thread is in a step of that same loop and the loop accepts it, or else through
 * the mailbox. Dispatch marks its loop as served for the length of a step, and both Post and
 * OnLoopThread go by that mark. A request that neither way accepts still holds its completion,
 * which then runs with an error on the calling thread.
 */
#include "ipc/transport/io_base.h"

#include <utility>

#include <corvalux/core/catalog/errors.h>
#include <corvalux/platform/log.h>

#include "base/scope_exit.h"
#include "ipc/transport/event_loop.h"
#include "ipc/transport/input_buffer.h"
#include "ipc/transport/io_node.h"
#include "ipc/transport/listener_node.h"

namespace Corvalux::Libevent {

namespace {

/// The loop that the calling thread serves, if any. Every post reads it, and a library's thread-local otherwise costs a
/// call at each access.
thread_local EventLoop* servedLoop [[gnu::tls_model("initial-exec")]] = nullptr;

std::unique_ptr<EventLoop> CreateEventLoop() {
    try {
        return std::make_unique<EventLoop>();
    } catch (const Common::Error& error) {
        TraceFailure(error);
        Logging::LogError(Logging::Trace, Logging::kDefaultChannel, error);
        throw;
    }
}

void CompleteNow(const Imp::DoneFn& done, const Common::Error& result) {
    if (done) {
        done(result);
    }
}

// A refusal by HandOver or by the mailbox must leave the completion in the request, since the last
// line takes it from there. The thread of another loop does not match servedLoop, so it posts
// through the mailbox like any other thread.
void Post(EventLoop& loop, NodeId node, Request request, const Common::ErrorLocation& location) {
    if (servedLoop == &loop && loop.HandOver(node, request)) {
        return;
    }
    if (!loop.GetMailbox().Post(node, request)) {
        CompleteNow(CompletionOf(request), Errors::InvalidHandleSpecified(location));
    }
}

NodeId PostNode(EventLoop& loop, const std::shared_ptr<Node>& node, Imp::DoneFn started) {
    Request request = StartTask{std::move(started)};
    if (loop.GetMailbox().PostNode(node, request)) {
        return node->Id();
    }
    // AddSocket passes no completion, so there the returned 0 is the only sign of a stopped loop.
    // The caller of AddListener gets the error as well.
    CompleteNow(CompletionOf(request), Errors::LibeventShutDown(Common::Here()));
    return 0;
}

}  // namespace

// The counter is kept by reference: `nodeIds` must not be null, and must outlive this object.
IoBase::IoBase(std::atomic<NodeId>* nodeIds) : nodeIds_(*nodeIds), loop_(CreateEventLoop()) {}

IoBase::~IoBase() = default;

Common::Error IoBase::Dispatch() {
    // The earlier value is put back after the step, not null, so that a Dispatch made from within
    // another loop's step leaves that outer loop marked as served.
    EventLoop* const served = std::exchange(servedLoop, loop_.get());
    const bool polled = loop_->Step();
    // A step whose poll failed counts too, as the rest of it has been done.
    steps_.fetch_add(1, std::memory_order_relaxed);
    servedLoop = served;
    return polled ? Common::Success : Errors::DispatchEventFailed(Common::Here());
}

void IoBase::Stop(Imp::DoneFn done) {
    if (!loop_->GetMailbox().PostStop(done)) {
        CompleteNow(done, Common::Success);
    }
}

bool IoBase::IsStopped() const {
    return loop_->GetMailbox().IsStopped();
}

// Tells of whichever loop the thread is serving, not of one in particular.
bool IoBase::OnLoopThread() {
    return servedLoop != nullptr;
}

NodeId IoBase::AddSocket(std::uint64_t tag, Common::UniqueFd accepted, SocketEventFn onSocketEvent, SslContext ssl) {
    const auto node = std::make_shared<IoNode>(++nodeIds_, loop_->GetAgenda(), loop_->GetPoller(), tag,
                                               std::move(accepted), std::move(ssl), std::move(onSocketEvent));
    return PostNode(*loop_, node, {});
}

NodeId IoBase::AddListener(Socket::Address address, Socket::Address* bound, SslContext ssl, ListenCallback callbacks,
                           Imp::DoneFn result) {
    // The callable outlives this call, so it owns `callbacks` and `ssl`. Each socket gets a copy
    // of `ssl`, which leaves it in place for the next connection.
    auto accept = [this, ssl = std::move(ssl), callbacks = std::move(callbacks)](Common::UniqueFd socket) {
        if (!callbacks.NewConnection) {
            return;
        }
        auto [tag, onSocketEvent] = callbacks.NewConnection();
        // The node is posted before Accepted learns its id, so that Accepted can post a receive or
        // a send for it straight away.
        const NodeId node = AddSocket(tag, std::move(socket), std::move(onSocketEvent), ssl);
        // A socket that nobody has taken on would never be freed.
        Common::ScopeExit freeSocket([&] { FreeNode(node); });
        if (callbacks.Accepted) {
            callbacks.Accepted(tag, this, node);
        }
        // An exception from Accepted skips this line, and the guard then frees the node.
        freeSocket.Dismiss();
    };
    const auto node = std::make_shared<ListenerNode>(++nodeIds_, loop_->GetAgenda(), loop_->GetPoller(), address, bound,
                                                     std::move(accept));
    return PostNode(*loop_, node, std::move(result));
}

void IoBase::Connect(NodeId node, std::uint32_t timeoutMs, Imp::DoneFn done, Socket::Address address) {
    Post(*loop_, node, ConnectTask{std::move(done), std::make_unique<Socket::Address>(address), timeoutMs},
         Common::Here());
}

void IoBase::Recv(NodeId node, Imp::BufferList& buffers, Imp::DoneFn done, ExtendFn extend, void* context,
                  std::shared_ptr<const CallLoad> load) {
    // This catches an empty list too. If it were posted, such a receive would count as full at the
    // first Fill, and would succeed or call `extend` without a byte having been read.
    if (FirstWithRoom(buffers) == nullptr) {
        CompleteNow(done, Errors::ReceiveBufferFull(Common::Here()));
        return;
    }
    static constexpr Common::ErrorLocation kHere = Common::Here("Recv");
    Post(*loop_, node, RecvTask{std::move(done), &buffers, extend, context, std::move(load)}, kHere);
}

// The kind of send is settled before `done` is moved into the task, because a test made after the
// move could find it empty.
void IoBase::Send(NodeId node, Imp::BufferList buffers, Imp::DoneFn done) {
    static constexpr Common::ErrorLocation kHere = Common::Here("Send");
    // Without a completion the sender never learns when it may change the bytes, so it never does, and they need no
    // copy.
    SendTask::What what = done ? SendTask::What(SendTask::Lent{std::move(buffers)})
                               : SendTask::What(SendTask::Shared{std::move(buffers)});
    Post(*loop_, node, SendTask{std::move(done), std::move(what)}, kHere);
}

void IoBase::SendShared(NodeId node, Imp::BufferList buffers, Imp::DoneFn done) {
    static constexpr Common::ErrorLocation kHere = Common::Here("Send");
    Post(*loop_, node, SendTask{std::move(done), SendTask::Shared{std::move(buffers)}}, kHere);
}

void IoBase::SendMessage(NodeId node, Imp::Message message, Imp::DoneFn done) {
    static constexpr Common::ErrorLocation kHere = Common::Here("Send");
    Post(*loop_, node, SendTask{std::move(done), std::move(message)}, kHere);
}

void IoBase::SendPacket(NodeId node, const Imp::SmallPacket& packet, Imp::DoneFn done) {
    static constexpr Common::ErrorLocation kHere = Common::Here("Send");
    Post(*loop_, node, SendTask{std::move(done), packet}, kHere);
}

// HandOver refuses every CloseTask, so this and the three operations below go through the mailbox
// even on the loop thread, where posting mutes the node under the lock.
void IoBase::Cancel(NodeId node, Imp::DoneFn done) {
    Post(*loop_, node, CloseTask{std::move(done), CloseTask::Kind::Cancel}, Common::Here());
}

void IoBase::FreeNode(NodeId node, Imp::DoneFn done) {
    Post(*loop_, node, CloseTask{std::move(done), CloseTask::Kind::Free}, Common::Here());
}

void IoBase::DrainAndFree(NodeId node, std::uint32_t timeoutMs, Imp::DoneFn done) {
    Post(*loop_, node, CloseTask{std::move(done), CloseTask::Kind::DrainAndFree, timeoutMs}, Common::Here());
}

// The completion is empty, so an abort that comes after the node has gone ends without a report.
void IoBase::Abort(NodeId node, const Common::Error& reason) {
    Post(*loop_, node, CloseTask{{}, CloseTask::Kind::Abort, 0, reason}, Common::Here());
}

}  // namespace Corvalux::Libevent

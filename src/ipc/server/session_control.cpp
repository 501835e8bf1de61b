#include "ipc/server/session_control.h"

#include <utility>

#include <corvalux/base/event.h>

#include "ipc/rpc/parallel_context.h"
#include "ipc/transport/io_base.h"
#include "ipc/transport/receive_loop.h"

namespace Corvalux {

SessionControl::SessionControl(std::function<bool(const Common::Guid&)> holdsToken)
    : context_(std::make_shared<ConnectionContext>()) {
    context_->holdsToken = std::move(holdsToken);
}

void SessionControl::OnConnected(std::uint64_t tag, Libevent::IoBase* io, NodeId node) {
    const CallGate::Pass pass(context_->gate);
    if (!pass) {
        io->FreeNode(node);
        return;
    }
    const auto connection = std::make_shared<ServerConnection>(context_);
    Libevent::CallBounds bounds;
    {
        const Common::MutexLock lock(mutex_);
        table_.insert_or_assign(tag, Entry{connection, io, node});
        bounds = bounds_;
    }
    // After the peer's end the socket stays open for the answers of the calls under way, and the loop frees it.
    Imp::DoneFn ended = [weak = weak_from_this(), tag, node](const Common::Error&) {
        if (const std::shared_ptr<SessionControl> self = weak.lock()) {
            self->OnReceiveEnded(tag, node);
        }
    };
    Detail::Recv(
        {.tag = tag, .node = node, .io = io, .serverSide = true}, Detail::RecvMode::Server,
        [connection](Imp::Message message, Detail::ReplyFn reply, Imp::DoneFn done) {
            connection->OnMessage(std::move(message), std::move(reply), std::move(done));
        },
        std::move(ended), {}, bounds);
}

void SessionControl::OnSocketEvent(std::uint64_t tag, NodeId node, SockEvt event) {
    // Behind a closed gate, Stop sees to every connection.
    const CallGate::Pass pass(context_->gate);
    if (!pass || event != SockEvt::Closed) {
        return;
    }
    if (const Table::node_type closed = Take(tag, node)) {
        closed.mapped().io->FreeNode(node);
        closed.mapped().connection->Close();
    }
}

void SessionControl::OnReceiveEnded(std::uint64_t tag, NodeId node) {
    const CallGate::Pass pass(context_->gate);
    if (!pass) {
        return;
    }
    if (const Table::node_type ended = Take(tag, node)) {
        ended.mapped().connection->Close();
    }
}

void SessionControl::Start(Libevent::CallBounds bounds) {
    {
        const Common::MutexLock lock(mutex_);
        bounds_ = bounds;
    }
    context_->gate.Open();
}

void SessionControl::Stop() {
    context_->gate.Close();
    const Table open = TakeAll();
    if (open.empty()) {
        return;
    }

    // The sockets drain side by side, so that any number of deaf peers costs one time-out.
    const auto drained = std::make_shared<Common::Event>(false, false);
    const auto sockets =
        std::make_shared<Detail::ParallelContext>(open.size(), [drained](const Common::Error&) { drained->Set(); });
    for (const auto& [tag, entry] : open) {
        entry.connection->Close();
        entry.io->DrainAndFree(entry.node, kDrainTimeoutMs,
                               [sockets](const Common::Error& result) { sockets->OnPartDone(result); });
    }
    drained->Wait();
}

SessionControl::Table::node_type SessionControl::Take(std::uint64_t tag, NodeId node) {
    const Common::MutexLock lock(mutex_);
    const auto found = table_.find(tag);
    return found != table_.end() && found->second.node == node ? table_.extract(found) : Table::node_type();
}

SessionControl::Table SessionControl::TakeAll() {
    const Common::MutexLock lock(mutex_);
    return std::exchange(table_, {});
}

}  // namespace Corvalux

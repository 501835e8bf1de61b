/*
 * Serves one socket in turns. Take queues what was posted, Process works through the queues, and
 * Settle later writes the output and asks for another turn if that changed something. Process
 * keeps a fixed order, connects before sends before receives, and so gives completions their
 * order. Two results steer it: error_ fails connects, sends and receives alike, while inputEnd_
 * fails receives alone and lets the answers go on.
 */
#include "ipc/transport/io_node.h"

#include <cerrno>
#include <utility>
#include <variant>

#include <corvalux/core/catalog/errors.h>

#include "ipc/transport/socket_error.h"

namespace Corvalux::Libevent {

IoNode::IoNode(NodeId id, Agenda& agenda, Poller& poller, std::uint64_t tag, Common::UniqueFd socket, SslContext ssl,
               SocketEventFn onEvent)
    : Node(id, agenda),
      tag_(tag),
      channel_(poller, *this, std::move(socket), std::move(ssl)),
      onEvent_(std::move(onEvent)) {}

// Sends, receives and connects wait for Process, but a close request changes the state at once. A
// send that was queued just before a Cancel and not yet processed therefore fails with it. A
// StartTask matches no branch: the turn that comes with it is what activates the channel.
void IoNode::Take(Request& request) {
    if (auto* send = std::get_if<SendTask>(&request)) {
        sends_.push_back(std::move(*send));
    } else if (auto* receive = std::get_if<RecvTask>(&request)) {
        // A later receive without a load leaves the earlier one in force.
        if (receive->load) {
            load_ = std::move(receive->load);
        }
        receives_.push_back(std::move(*receive));
    } else if (auto* connect = std::get_if<ConnectTask>(&request)) {
        connects_.push_back(std::move(*connect));
    } else if (auto* close = std::get_if<CloseTask>(&request)) {
        TakeCloseRequest(*close);
    }
}

void IoNode::TakeCloseRequest(CloseTask& request) {
    // The switch reads the stored request, as the one passed in has been moved from.
    const CloseTask& taken = closeRequests_.emplace_back(std::move(request));
    switch (taken.kind) {
    case CloseTask::Kind::Cancel:
        Fail(Errors::IoCanceled(Common::Here()));
        break;
    case CloseTask::Kind::Free:
        freed_ = true;
        break;
    case CloseTask::Kind::DrainAndFree:
        // A socket that has never been served has nothing on its way out.
        if (life_ == Life::Fresh) {
            freed_ = true;
        } else {
            StartDraining(taken.drainTimeoutMs);
        }
        break;
    case CloseTask::Kind::Abort:
        Fail(taken.abortReason);
        freed_ = true;
        break;
    }
}

// The order in which Life declares its values matters: a move to the same or an earlier one is
// ignored.
void IoNode::Become(Life next) {
    if (next > life_) {
        life_ = next;
    }
}

void IoNode::StartDraining(std::uint32_t timeoutMs) {
    Become(Life::Draining);
    channel_.StartDraining(timeoutMs);
}

void IoNode::Process(Reports& reports) {
    // This comes before the steps below, so that whatever is still queued fails with NodeFreed in
    // this same turn and is not served.
    if (life_ == Life::Draining && channel_.IsDrained()) {
        freed_ = true;
    }
    if (freed_) {
        Fail(Errors::NodeFreed(Common::Here()));
    }
    Establish(reports);
    Write(reports);
    Read(reports);
    QueueSocketEvents(reports);
    if (!closeRequests_.empty() || freed_) {
        FinishCloseRequests(reports);
    }
}

void IoNode::Establish(Reports& reports) {
    // The channel must be activated before any other use and only once, so the first turn does it,
    // unless a close request has already failed the socket.
    if (life_ == Life::Fresh) {
        Become(Life::Serving);
        if (!error_) {
            error_ = channel_.Activate();
        }
    }
    // An open channel has nothing left to establish: its connect completed as it opened.
    if (!error_ && channel_.IsOpen() && connects_.empty()) {
        return;
    }
    if (!error_) {
        error_ = channel_.Establish();
    }
    if (error_ || channel_.IsOpen()) {
        reports.Complete(connected_, error_);
    }
    // If the first of two connects gets under way, the second finds the channel establishing and
    // completes with ConnectionInProgress.
    for (ConnectTask& request : connects_) {
        StartConnect(request, reports);
    }
    connects_.clear();
    // The loop above may have set error_ itself, on a refusal, so this has to follow it.
    if (error_) {
        channel_.AbandonEstablishing();
    }
}

void IoNode::StartConnect(ConnectTask& request, Reports& reports) {
    if (error_) {
        reports.Complete(request.done, error_);
    } else if (channel_.IsEstablishing()) {
        reports.Complete(request.done, Errors::ConnectionInProgress(Common::Here()));
    } else if (const int errnum = channel_.StartConnect(*request.address, request.timeoutMs); errnum == 0) {
        // Establish runs this completion in a later turn, once the channel has opened or failed.
        connected_.swap(request.done);
    } else if (errnum == ECONNREFUSED) {
        // A refusal reads the same whether the system reports it now or later.
        error_ = SocketError(errnum, Common::Here());
        reports.Complete(request.done, error_);
    } else {
        // error_ stays unset here, so this failure is that of the one request, and another connect
        // may be tried. A refusal ends the socket.
        reports.Complete(request.done, Errors::ConnectionFailed(Common::Here()).WithErrno(errnum));
    }
}

void IoNode::Write(Reports& reports) {
    // Sends made before the connection stands stay queued until it opens or fails.
    if (!error_ && !channel_.IsOpen()) {
        return;
    }
    for (SendTask& send : sends_) {
        reports.Complete(send.done, error_ ? error_ : Append(send));
    }
    sends_.clear();
}

// Only queues the bytes; Settle writes them. Lent buffers alone are passed as borrowed, since
// their sender may change them as soon as its completion has run, which can be before they have
// left.
Common::Error IoNode::Append(const SendTask& send) {
    struct Appender {
        Channel& channel;
        Common::Error operator()(const SendTask::Lent& lent) const { return channel.Append(lent.buffers, true); }
        Common::Error operator()(const SendTask::Shared& shared) const { return channel.Append(shared.buffers, false); }
        Common::Error operator()(const Imp::Message& message) const { return channel.AppendPacket(*message.Get()); }
        Common::Error operator()(const Imp::SmallPacket& packet) const { return channel.AppendBytes(packet.View()); }
    };
    return std::visit(Appender{channel_}, send.what);
}

void IoNode::Read(Reports& reports) {
    // Receives held back by a backlog stay queued, and Settle asks for a turn when it is over.
    if (!error_ && channel_.IsOpen() && life_ == Life::Serving && !IsBacklogged()) {
        ServeReceives(reports);
    }
    if (const Common::Error& end = error_ ? error_ : inputEnd_) {
        for (RecvTask& receive : receives_) {
            reports.Complete(receive.done, end);
        }
        receives_.clear();
    }
}

void IoNode::ServeReceives(Reports& reports) {
    auto unserved = receives_.begin();
    while (unserved != receives_.end() && Serve(*unserved, reports)) {
        ++unserved;
    }
    // The end is looked for only in a turn that served nothing, even if no receive is waiting. If
    // two of three receives fill, those two are removed, the third stays, and the extra turn asked
    // for below looks for the end.
    if (unserved == receives_.begin()) {
        Common::Error end = channel_.LookForEnd();
        // The end of a request stream means that no more come, not that the answers are unwanted.
        if (load_ && channel_.InputEndedInOrder()) {
            inputEnd_ = std::move(end);
            Become(Life::Answering);
        } else {
            // While the input goes on, `end` is success and error_ stays unset.
            error_ = std::move(end);
        }
    } else {
        // The end of the stream waits its turn: the owner may yet have something to answer to these bytes.
        receives_.erase(receives_.begin(), unserved);
        MarkActive();
    }
}

bool IoNode::Serve(RecvTask& receive, Reports& reports) {
    while (channel_.Fill(*receive.buffers)) {
        // Taking `extend` out of the receive limits it to one call. Say a list with room for 16
        // bytes fills and `extend` adds room for 100: the loop fills that too, finds no `extend`
        // left, and completes. If no room is added, the next Fill completes it at once.
        const ExtendFn extend = std::exchange(receive.extend, nullptr);
        const Common::Error result = extend != nullptr ? extend(receive.context, *receive.buffers) : Common::Success;
        if (extend == nullptr || result) {
            reports.Complete(receive.done, result);
            return true;
        }
    }
    // The receive stays at the head of the queue with the bytes it has, and goes on from there in
    // a later turn.
    return false;
}

void IoNode::QueueSocketEvents(Reports& reports) {
    if (!onEvent_ || told_ == Told::Closed || muted_.load(std::memory_order_relaxed)) {
        return;
    }
    // Both conditions can hold in one turn, and then Connected is queued ahead of Closed.
    if (channel_.IsOpen() && told_ == Told::Nothing) {
        told_ = Told::Connected;
        reports.AddEvent(onEvent_, tag_, Id(), SockEvt::Connected, Common::Success);
    }
    if (error_) {
        told_ = Told::Closed;
        reports.AddEvent(onEvent_, tag_, Id(), SockEvt::Closed, error_);
        onEvent_ = nullptr;
    }
}

void IoNode::Settle() {
    // Noted before the write, which may itself end the backlog; only that change calls for a turn.
    const bool wasBacklogged = IsBacklogged();
    if (const Common::Error error = channel_.Settle(); error && !error_) {
        Fail(error);
        // This runs outside Process, so the waiting operations learn of the failure only through
        // another turn.
        MarkActive();
    }
    // Once the input has ended, only a write can find that the peer has gone.
    if (inputEnd_ && channel_.WriteFailure() && !error_) {
        Fail(channel_.WriteFailure());
        MarkActive();
    }
    if ((wasBacklogged && !IsBacklogged()) || (life_ == Life::Draining && channel_.IsDrained())) {
        MarkActive();
    }
    // A send holds a short packet by value, so even a little room kept would make every idle connection larger. A
    // step that sends pays for one allocation instead.
    if (sends_.empty()) {
        sends_.shrink_to_fit();
    }
}

void IoNode::Close() {
    channel_.Close();
    // Lets go of whatever the owner's callable holds, even if Closed was never reported.
    onEvent_ = nullptr;
}

}  // namespace Corvalux::Libevent

#include "ipc/transport/event_loop.h"

#include <cerrno>
#include <new>
#include <variant>

#include <corvalux/core/catalog/errors.h>

#include "base/catch_error.h"
#include "base/scope_exit.h"

namespace Corvalux::Libevent {

namespace {

/// A step also ends after so many rounds, whichever nodes they served.
constexpr int kMaxRoundsPerStep = Agenda::kTurnsPerStep;

}  // namespace

EventLoop::EventLoop() : wakeUp_(poller_, *this, Watch::Condition::Signalled) {
    if (!wakeUp_.SetEnabled(mailbox_.WakeUpFd(), true)) {
        const int reason = errno;
        throw Errors::CreateEventLoopFailed(Common::Here("IoBase")).WithErrno(reason);
    }
}

bool EventLoop::Step() {
    if (stopped_) {
        return true;
    }
    const bool polled = poller_.Poll(!agenda_.HasActiveNodes() && mailbox_.PrepareToSleep());
    int rounds = 0;
    while (RunRound() && ((++rounds < kMaxRoundsPerStep && !agenda_.IsStepDone()) || stopped_)) {
    }
    agenda_.SettleProcessed();
    closed_.clear();
    if (stopped_) {
        ReleaseResources();
    }
    return polled;
}

bool EventLoop::RunRound() {
    const bool stopping = mailbox_.Collect(tasks_);
    if (!stopping && tasks_.empty() && !agenda_.HasActiveNodes()) {
        return false;
    }
    HandOutTasks();
    if (stopping) {
        stopped_ = true;
        const Common::Error shutdown = Errors::IoShutdown(Common::Here("PerformTasks"));
        for (const std::shared_ptr<Node>& node : mailbox_.Nodes()) {
            node->Shutdown(shutdown);
        }
    }

    agenda_.ProcessActive(reports_, justClosed_);
    for (const NodeId id : justClosed_) {
        Forget(id);
    }
    justClosed_.clear();

    if (stopping) {
        for (Imp::DoneFn& done : mailbox_.TakeStopCompletions()) {
            reports_.Complete(done, Common::Success);
        }
    }
    reports_.Deliver();
    return true;
}

bool EventLoop::HandOver(NodeId id, Request& request) {
    // A close mutes its node under the mailbox's lock, and a start is not for a node that is known yet.
    if (std::holds_alternative<CloseTask>(request) || std::holds_alternative<StartTask>(request)) {
        return false;
    }
    if (stopped_ || mailbox_.HasWaiting()) {
        return false;
    }
    const auto found = sockets_.find(id);
    Node* const node = found != sockets_.end() ? found->second : nullptr;
    if (node == nullptr || node->IsClosed()) {
        return false;
    }
    // A receive is served at once from what the socket holds, so that the next packet, already read with the last
    // one, completes in this same pass. Its completion still comes after every earlier one, and before any event. It
    // takes a turn as a round would: a step that served every packet of a read before writing would hold the peer's
    // next requests back until the last answer, and the two ends would take turns in place of working together.
    const bool now =
        std::holds_alternative<RecvTask>(request) && reports_.TakesCompletionsInPass() && agenda_.HasTurnLeft(*node);
    try {
        node->Take(request);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!now) {
        node->MarkActive();
        return true;
    }
    if (agenda_.ProcessNow(*node, reports_)) {
        Forget(id);
    }
    return true;
}

void EventLoop::Forget(NodeId id) {
    sockets_.erase(id);
    closed_.push_back(mailbox_.Remove(id));
}

void EventLoop::HandOutTasks() {
    static constexpr Common::ErrorLocation kHere = Common::Here("PerformTasks");
    const Common::ScopeExit clear([this] { tasks_.clear(); });
    for (Mailbox::Task& task : tasks_) {
        Node& node = *task.node;
        if (node.IsClosed()) {
            const bool fulfilled = std::holds_alternative<CloseTask>(task.request);
            reports_.Complete(CompletionOf(task.request), fulfilled ? Common::Success : Errors::InvalidHandle(kHere));
        } else if (const Common::Error error = Common::CatchError(kHere, [&] { node.Take(task.request); })) {
            // A connection cannot go on with a gap in its stream.
            node.Shutdown(error);
            reports_.Complete(CompletionOf(task.request), error);
        } else {
            if (std::holds_alternative<StartTask>(task.request) && node.IsSocket()) {
                sockets_.emplace(node.Id(), &node);
            }
            node.MarkActive();
        }
    }
}

// A stopped loop is kept for as long as the process may post to it, and a host may start and stop the library often.
void EventLoop::ReleaseResources() {
    wakeUp_.Reset();
    mailbox_.Close();
    poller_.Close();
    reports_ = Reports();
    tasks_.shrink_to_fit();
    sockets_ = {};
    justClosed_.shrink_to_fit();
    closed_.shrink_to_fit();
    agenda_.ShrinkToFit();
}

}  // namespace Corvalux::Libevent

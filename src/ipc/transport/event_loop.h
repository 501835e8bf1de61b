#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "ipc/transport/mailbox.h"
#include "ipc/transport/node.h"
#include "ipc/transport/poller.h"
#include "ipc/transport/reports.h"

namespace Corvalux::Libevent {

/// The loop thread's side of an IoBase.
///
/// A step is one poll, some rounds, and one write for each socket that has output. A round takes what has been posted,
/// processes the nodes that have work, and calls their owners. What the owners post in return, such as a reply or the
/// next receive, is thus served without another system call, and all that a step queues leaves together.
class EventLoop final : Watcher, Common::NonCopyable {
public:
    /// Throws CreateEventLoopFailed.
    EventLoop();

    /// What a node is built from, and where it is posted. Any thread may ask.
    Mailbox& GetMailbox() { return mailbox_; }
    Agenda& GetAgenda() { return agenda_; }
    Poller& GetPoller() { return poller_; }

    /// False if the poll failed; the rest of the step is done all the same.
    bool Step();

    /// For the loop thread: gives a connect, send or receive that it makes itself straight to its socket, when that
    /// overtakes nothing posted before, as the next round would. It spares the request its way through the mailbox.
    /// A receive that a completion makes is served at once, while the step has turns left, so that the packets that
    /// one read brought take no round each. False, and the request left alone, if it is to be posted.
    bool HandOver(NodeId id, Request& request);

private:
    void OnFired() override {}

    /// False if there was nothing to do.
    bool RunRound();
    void HandOutTasks();
    /// Of a node that has closed: only the step's end may destroy it.
    void Forget(NodeId id);
    void ReleaseResources();

    Poller poller_;
    Mailbox mailbox_;
    Watch wakeUp_;
    Agenda agenda_;
    Reports reports_;
    std::vector<Mailbox::Task> tasks_;
    /// The sockets that have had their first turn and are not yet closed, which the loop thread alone looks up.
    std::unordered_map<NodeId, Node*> sockets_;
    std::vector<NodeId> justClosed_;
    /// The agenda may point to them until the step ends.
    std::vector<std::shared_ptr<Node>> closed_;
    bool stopped_ = false;
};

}  // namespace Corvalux::Libevent

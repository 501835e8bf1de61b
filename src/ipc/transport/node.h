#pragma once

#include <vector>

#include <corvalux/base/non_copyable.h>

#include "ipc/transport/poller.h"
#include "ipc/transport/reports.h"
#include "ipc/transport/requests.h"
#include "ipc/transport/socket_info.h"

namespace Corvalux::Libevent {

class Node;

/// The nodes of one loop that have work left in the current step, each listed once. It borrows them.
class Agenda : Common::NonCopyable {
public:
    /// A node is processed at most this often in a step, in rounds or out of turn, and the step ends when one has
    /// been. A longer step saves system calls; a shorter one lets the peer begin on the first replies while the rest
    /// are made, and lets other sockets have their turn sooner.
    static constexpr int kTurnsPerStep = 100;

    bool HasActiveNodes() const { return !active_.empty(); }
    void MarkActive(Node& node);

    /// Processes the nodes that are active now, and appends those that closed to `closed`. A node that makes itself
    /// active again waits for the next call.
    void ProcessActive(Reports& reports, std::vector<NodeId>& closed);
    /// Processes one node now, out of turn, as ProcessActive would. True if it closed.
    bool ProcessNow(Node& node, Reports& reports);
    bool HasTurnLeft(const Node& node) const;
    bool IsStepDone() const { return mostTurns_ >= kTurnsPerStep; }

    /// Settles every node that was processed since the last call, and so ends the step. Only after that may a closed
    /// node be destroyed.
    void SettleProcessed();

    void ShrinkToFit();

private:
    /// True if the node closed.
    bool ProcessOne(Node& node, Reports& reports);

    std::vector<Node*> active_;
    std::vector<Node*> processing_;
    std::vector<Node*> unsettled_;
    /// Of the node processed most often in this step.
    int mostTurns_ = 0;
};

/// A socket or a listener. Any thread may construct one; after that it belongs to the loop thread.
class Node : public Watcher, Common::NonCopyable {
public:
    Node(NodeId id, Agenda& agenda) : id_(id), agenda_(agenda) {}
    virtual ~Node() = default;

    NodeId Id() const { return id_; }
    /// A listener takes no connects, sends or receives. Any thread may ask.
    virtual bool IsSocket() const = 0;
    /// Keeps further events from the owner. Any thread may call it.
    virtual void Mute() {}

    /// Keeps a request for the next Process, and leaves its completion empty.
    virtual void Take(Request& request) = 0;
    /// Has the next Process fail what is pending with `error`, in place of any earlier one, and close the node.
    void Shutdown(const Common::Error& error);
    /// A closed node holds nothing of the poller's, and is not processed again.
    bool IsClosed() const { return closed_; }

    void MarkActive() { agenda_.MarkActive(*this); }
    void OnFired() final { MarkActive(); }

protected:
    /// Does what can be done now.
    virtual void Process(Reports& reports) = 0;
    /// Ends a step in which the node was processed: writes its output, and says what to poll for.
    virtual void Settle() {}
    virtual void Close() = 0;

    /// The first failure is the one that counts. Success changes nothing.
    void Fail(const Common::Error& error);

    /// Closes the node if it has been freed, and completes the close requests that are thereby fulfilled.
    void FinishCloseRequests(Reports& reports);

    std::vector<CloseTask> closeRequests_;
    /// Every pending and later operation fails with it.
    Common::Error error_;
    bool freed_ = false;

private:
    friend class Agenda;

    const NodeId id_;
    Agenda& agenda_;
    bool closed_ = false;
    bool active_ = false;
    bool unsettled_ = false;
    /// Of this step.
    int turns_ = 0;
};

}  // namespace Corvalux::Libevent

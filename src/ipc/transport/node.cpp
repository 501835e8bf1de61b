#include "ipc/transport/node.h"

#include <algorithm>

#include "base/catch_error.h"

namespace Corvalux::Libevent {

void Agenda::MarkActive(Node& node) {
    if (!node.active_ && !node.closed_) {
        active_.push_back(&node);
        node.active_ = true;
    }
}

void Agenda::ProcessActive(Reports& reports, std::vector<NodeId>& closed) {
    processing_.swap(active_);
    for (Node* node : processing_) {
        node->active_ = false;
        if (ProcessOne(*node, reports)) {
            closed.push_back(node->id_);
        }
    }
    processing_.clear();
}

bool Agenda::ProcessNow(Node& node, Reports& reports) {
    return !node.closed_ && ProcessOne(node, reports);
}

bool Agenda::HasTurnLeft(const Node& node) const {
    return node.turns_ < kTurnsPerStep;
}

bool Agenda::ProcessOne(Node& node, Reports& reports) {
    static constexpr Common::ErrorLocation kHere = Common::Here("ProcessNode");
    if (!node.unsettled_) {
        unsettled_.push_back(&node);
        node.unsettled_ = true;
    }
    mostTurns_ = std::max(mostTurns_, ++node.turns_);
    // A lack of memory costs the one connection that met it.
    if (const Common::Error error = Common::CatchError(kHere, [&] { node.Process(reports); })) {
        node.Fail(error);
        MarkActive(node);
    }
    if (!node.closed_) {
        return false;
    }
    if (node.active_) {
        node.active_ = false;
        std::erase(active_, &node);
    }
    return true;
}

void Agenda::SettleProcessed() {
    for (Node* node : unsettled_) {
        node->unsettled_ = false;
        node->turns_ = 0;
        if (!node->closed_) {
            node->Settle();
        }
    }
    unsettled_.clear();
    mostTurns_ = 0;
}

void Agenda::ShrinkToFit() {
    active_.shrink_to_fit();
    processing_.shrink_to_fit();
    unsettled_.shrink_to_fit();
}

void Node::Shutdown(const Common::Error& error) {
    error_ = error;
    freed_ = true;
    MarkActive();
}

void Node::Fail(const Common::Error& error) {
    if (!error_) {
        error_ = error;
    }
}

void Node::FinishCloseRequests(Reports& reports) {
    for (CloseTask& request : closeRequests_) {
        if (freed_ || request.kind == CloseTask::Kind::Cancel) {
            reports.Complete(request.done, Common::Success);
        }
    }
    std::erase_if(closeRequests_, [](const CloseTask& request) { return !request.done; });
    if (freed_) {
        Close();
        closed_ = true;
    }
}

}  // namespace Corvalux::Libevent

#pragma once

#include <vector>

#include <corvalux/base/error.h>
#include <corvalux/ipc/message/route_handler.h>

#include "ipc/transport/socket_info.h"

namespace Corvalux::Libevent {

/// Writes a failure that has nobody else to hear it to the log. Success is ignored.
void TraceFailure(const Common::Error& error);

/// What the loop has to tell the owners of its nodes. It is collected while the nodes are worked on and delivered
/// afterwards, so that no owner's code meets a node in the middle of a change.
class Reports {
public:
    /// Leaves `done` empty.
    void Complete(Imp::DoneFn& done, const Common::Error& result);
    void AddEvent(const SocketEventFn& callable, std::uint64_t tag, NodeId node, SockEvt event,
                  const Common::Error& error);

    /// Calls the completions and then the event callables, each in the order added. What they throw is traced.
    /// A completion added while the completions run is called in the same pass, after those added before it.
    void Deliver();

    /// Whether a completion added now would still run before every event that waits: true while Deliver calls the
    /// completions of a step whose nodes queued no event.
    bool TakesCompletionsInPass() const { return delivering_ && events_.empty(); }

private:
    struct Completion {
        Imp::DoneFn done;
        Common::Error result;
    };
    struct SocketEventRecord {
        SocketEventFn callable;
        std::uint64_t tag;
        NodeId node;
        SockEvt event;
        Common::Error error;
    };

    std::vector<Completion> completions_;
    std::vector<SocketEventRecord> events_;
    bool delivering_ = false;
};

}  // namespace Corvalux::Libevent

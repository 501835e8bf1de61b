#pragma once

#include <functional>

#include <corvalux/base/unique_fd.h>

#include "core/network/address.h"
#include "ipc/transport/node.h"

namespace Corvalux::Libevent {

/// One listening socket.
class ListenerNode final : public Node {
public:
    /// Takes an accepted socket, which is non-blocking and close-on-exec.
    using AcceptFn = std::function<void(Common::UniqueFd socket)>;

    /// Its StartTask completes with the result of listening, after `bound`, unless that is null, has been filled.
    ListenerNode(NodeId id, Agenda& agenda, Poller& poller, const Socket::Address& address, Socket::Address* bound,
                 AcceptFn accept);

    bool IsSocket() const override { return false; }
    void Take(Request& request) override;

private:
    void Process(Reports& reports) override;
    void Close() override;

    Common::Error Bind();
    Common::Error ReadBoundAddress();
    void AcceptWaiting();
    void Pause(int errnum);

    const Socket::Address address_;
    Socket::Address* const bound_;
    AcceptFn accept_;
    Imp::DoneFn result_;
    Common::UniqueFd socket_;
    Watch readable_;
    Watch pause_;
    /// Accepting has failed and has not succeeded since, so the log knows already.
    bool failing_ = false;
};

}  // namespace Corvalux::Libevent

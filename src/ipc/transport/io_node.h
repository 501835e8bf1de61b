#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "ipc/transport/channel.h"
#include "ipc/transport/node.h"

namespace Corvalux::Libevent {

/// One socket as its owner sees it: the operations that wait on it, and its events.
class IoNode final : public Node {
public:
    /// A socket receives nothing while more than this waits to be sent on it, so a peer that does not read cannot fill
    /// our memory with answers, on either end. Two ends that both stop wait for each other until a keep-alive or the
    /// host ends the connection; an honest peer reads.
    static constexpr std::size_t kMaxUnsentBytes = 16 * 1024 * 1024;

    /// `socket` is an accepted one, or none for an outgoing connection.
    IoNode(NodeId id, Agenda& agenda, Poller& poller, std::uint64_t tag, Common::UniqueFd socket, SslContext ssl,
           SocketEventFn onEvent);

    bool IsSocket() const override { return true; }
    void Mute() override { muted_.store(true, std::memory_order_relaxed); }
    void Take(Request& request) override;

private:
    /// The node's own life; the channel's phase tells how far its connection has come. It only moves forward.
    enum class Life {
        Fresh,      ///< The channel has not been activated. A drain asked for now frees the node at once.
        Serving,    ///< Connects, sends and receives are served.
        Answering,  ///< The peer has ended its output in good order: sends are served, and receives fail with the end.
        Draining,   ///< What was queued goes out, nothing is read, and then the node is freed.
    };
    /// What the owner has heard of the socket, in this order.
    enum class Told { Nothing, Connected, Closed };

    void Become(Life next);
    void StartDraining(std::uint32_t timeoutMs);

    void Process(Reports& reports) override;
    void Settle() override;
    void Close() override;

    void TakeCloseRequest(CloseTask& request);
    void Establish(Reports& reports);
    void StartConnect(ConnectTask& request, Reports& reports);
    void Write(Reports& reports);
    Common::Error Append(const SendTask& send);
    void Read(Reports& reports);
    void ServeReceives(Reports& reports);
    /// False if the receive has to wait for more input.
    bool Serve(RecvTask& receive, Reports& reports);
    void QueueSocketEvents(Reports& reports);
    bool IsBacklogged() const {
        const std::size_t unsent = channel_.UnsentBytes();
        return unsent > kMaxUnsentBytes || (load_ && load_->IsPastBound(unsent));
    }

    const std::uint64_t tag_;
    Channel channel_;
    /// Dropped after the closing event.
    SocketEventFn onEvent_;
    Told told_ = Told::Nothing;
    std::atomic<bool> muted_ = false;

    std::vector<ConnectTask> connects_;
    /// The completion of the connect that is under way.
    Imp::DoneFn connected_;
    std::vector<SendTask> sends_;
    std::vector<RecvTask> receives_;
    /// Of the owner's calls, from its first receive that brought one.
    std::shared_ptr<const CallLoad> load_;
    /// How the peer ended its output, from Answering on.
    Common::Error inputEnd_;

    Life life_ = Life::Fresh;
};

}  // namespace Corvalux::Libevent

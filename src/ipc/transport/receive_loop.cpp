#include "ipc/transport/receive_loop.h"

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include <corvalux/base/text.h>
#include <corvalux/core/catalog/errors.h>

#include "base/catch_error.h"
#include "base/little_endian.h"
#include "ipc/message/packet.h"
#include "ipc/message/record.h"
#include "ipc/message/routes.h"
#include "ipc/message/system_messages.h"
#include "ipc/transport/api.h"
#include "ipc/transport/buffer_pool.h"
#include "ipc/transport/io_base.h"
#include "ipc/transport/reports.h"

namespace Corvalux::Detail {

namespace {

constexpr std::uint32_t kNoMemoryForPacketCode = 0x2E50003;
/// A client keeps the block of an answer that it read in place for the next packet, if the block is no larger.
constexpr std::uint32_t kMaxSpareSize = 256;

/// Sends on one socket. It is two plain words, so a ReplyFn holds it without allocating and may outlive the loop.
struct Sender {
    Libevent::IoBase* io;
    NodeId node;

    void operator()(const Imp::Message& message, Imp::DoneFn done = {}) const {
        if (!Libevent::Api::IsStopped()) {
            io->SendMessage(node, message, std::move(done));
        } else if (done) {
            done(Errors::LibeventShutDown(Common::Here("Send")));
        }
    }

    void operator()(const Imp::SmallPacket& packet) const {
        if (!Libevent::Api::IsStopped()) {
            io->SendPacket(node, packet, {});
        }
    }
};

// Answering these would start an exchange that never ends.
bool IsAnswer(const Imp::Message& message) {
    return Imp::IsAckMessage(message) || Imp::IsStatusMessage(message) || Imp::IsPongMessage(message);
}

Imp::PacketPrefix PrefixOf(const Imp::BufferList& packet) {
    return Common::Load<Imp::PacketPrefix>(packet.front().data.get());
}

std::size_t PacketSize(const Imp::PacketPrefix& prefix) {
    return std::size_t{prefix.headerLength} + prefix.metaLength + prefix.bodyLength;
}

Common::Error NoMemoryFor(const Imp::PacketPrefix& prefix) {
    const Common::ErrorLocation location = Common::Here("OnAllocFailed");
    return Common::CatchError(location, [&] {
        const std::string text = Common::FormatString(
            "Unable to allocation memory for the packet: route {0}: meta {1}: body {2}. The socket will be closed.",
            {std::to_string(prefix.headerLength), std::to_string(prefix.metaLength),
             std::to_string(prefix.bodyLength)});
        return Common::Error(kNoMemoryForPacketCode, text.c_str(), location);
    });
}

/// What only a client's loop keeps: where its answers go, and a block to read the next packet into.
struct ClientSide {
    StatusHandler onStatus;
    /// The block of the last packet that was read in place, which the next packet takes if it fits.
    Imp::BufferRef spare;
    /// The bytes that the block of the packet being read has room for.
    std::uint32_t room = 0;
};

/// Makes room for what a prefix announces: one block, which holds the message's record and then the header, the meta
/// entries and the body, each in a part of its own. Its pages cost nothing until the peer sends the bytes.
/// `context` is the loop's ClientSide, if it has one, whose spare block is used when it has the room.
Common::Error AllocBody(void* context, Imp::BufferList& packet) {
    auto* const answers = static_cast<ClientSide*>(context);
    const Imp::PacketPrefix prefix = PrefixOf(packet);
    if (Common::Error error = Imp::EnsureWellFormed(prefix)) {
        return error;
    }
    try {
        const std::uint32_t length = prefix.headerLength + prefix.metaLength + prefix.bodyLength;
        const bool reused = answers != nullptr && answers->spare.capacity >= length;
        Imp::BufferRef block =
            reused ? std::exchange(answers->spare, {})
                   : Imp::BytesAfterRecord(
                         Libevent::AllocateBuffer(static_cast<std::uint32_t>(Imp::RecordBlockSize(length))), length);
        if (answers != nullptr) {
            answers->room = reused ? block.capacity : length;
        }
        // Each part shares the block, and the last one takes it over: a reference costs an atomic step both ways.
        const std::uint32_t lengths[] = {prefix.headerLength, prefix.metaLength, prefix.bodyLength};
        const std::size_t last = lengths[2] > 0 ? 2 : (lengths[1] > 0 ? 1 : 0);
        std::uint8_t* const start = block.data.get();
        std::uint32_t offset = 0;
        for (std::size_t i = 0; i < std::size(lengths); ++i) {
            Imp::BufferRef& part = packet.emplace_back();
            if (i == last) {
                part = {std::shared_ptr<std::uint8_t[]>(std::move(block.data), start + offset), 0, lengths[i]};
            } else if (lengths[i] > 0) {
                part = {std::shared_ptr<std::uint8_t[]>(block.data, start + offset), 0, lengths[i]};
            }
            offset += lengths[i];
        }
    } catch (const std::bad_alloc&) {
        return NoMemoryFor(prefix);
    }
    return Common::Success;
}

/// Reads the packets of one socket. One receive is pending at any time, and the state keeps itself alive until one
/// fails, or, after the peer's end, until the last call under way has closed the socket.
class RecvState : Common::NonCopyable {
public:
    RecvState(Sender send, RecvMode mode, RecvHandler handler, Imp::DoneFn ended, StatusHandler onStatus,
              Libevent::CallBounds bounds)
        : send_(send),
          mode_(mode),
          handler_(std::move(handler)),
          ended_(std::move(ended)),
          client_(mode == RecvMode::Client ? std::make_unique<ClientSide>(ClientSide{std::move(onStatus)}) : nullptr),
          load_(mode != RecvMode::Client ? std::make_shared<Libevent::CallLoad>(bounds) : nullptr),
          loadForSocket_(load_),
          packet_{Imp::BufferRef::Allocate(sizeof(Imp::PacketPrefix))} {}

    static void Start(std::unique_ptr<RecvState> state) {
        RecvState& started = *state;
        started.self_ = std::move(state);
        started.Receive();
    }

private:
    /// The state may have ended, and been destroyed, by the time this returns.
    void Receive() {
        if (Libevent::Api::IsStopped()) {
            End(Errors::LibeventShutDown(Common::Here("Recv")));
            return;
        }
        packet_.front().size = 0;
        send_.io->Recv(
            send_.node, packet_, [this](const Common::Error& result) { OnReceived(result); }, AllocBody, client_.get(),
            std::move(loadForSocket_));
    }

    void OnReceived(const Common::Error& result) {
        if (result) {
            if (load_ && result.Code() == Errors::PeerDisconnected.code) {
                EndInput(result);
            } else {
                End(result);
            }
            return;
        }
        try {
            OnPacket();
        } catch (const std::bad_alloc&) {
            End(NoMemoryFor(PrefixOf(packet_)));
            return;
        }
        Receive();
    }

    void OnPacket() {
        if (ReadInPlace()) {
            // Nothing else holds the block, so the next packet may be read into it. A server keeps none: most of its
            // connections are idle.
            if (client_ && client_->room <= kMaxSpareSize) {
                client_->spare = {std::move(packet_[1].data), 0, client_->room};
            }
            packet_.resize(1);
            return;
        }
        // The header is never empty, and comes first in the block.
        Imp::Message message(Imp::NewRecordBefore(packet_[1]));
        const Common::Error error =
            Imp::TakeParts(std::move(packet_[1]), packet_[2], std::move(packet_[3]), *message.Get());
        packet_.resize(1);
        if (!error) {
            Process(message);
        } else if (IsOwedAnswers(message)) {
            send_(Imp::MakeStatusMessage(message, error));
        }
    }

    /// What the loop does with a packet by itself needs no message, whose body list would cost an allocation: it
    /// answers a ping, and a client drops "/sys/ack" and hands on what "/sys/status" says. False for anything else,
    /// and for a packet whose meta entries are damaged, which is refused as a message.
    bool ReadInPlace() {
        const Imp::BufferRef& header = packet_[1];
        const std::string_view route = Imp::RouteOf(header);
        const bool ping = route.starts_with(Routes::kPing);
        const bool answer = client_ && (route.starts_with(Routes::kAck) || route.starts_with(Routes::kStatus));
        if ((!ping && !answer) || Imp::CheckMeta(packet_[2])) {
            return false;
        }
        if (ping) {
            send_(Imp::PongPacket(Common::Load<Common::Guid>(header.data.get() + Ipc_ImpMessage::kSessionOffset)));
        } else if (route.starts_with(Routes::kStatus)) {
            const Imp::BufferRef& body = packet_[3];
            Common::Guid request;
            Common::Error result;
            const Common::Error damage = Imp::ReadStatusBody({&body, body.size > 0 ? 1U : 0U}, request, result);
            static constexpr Common::ErrorLocation kHere = Common::Here("Process");
            if (const Common::Error thrown = Common::CatchError(kHere, [&] {
                    if (client_->onStatus) {
                        client_->onStatus(request, damage ? damage : result);
                    }
                })) {
                Libevent::TraceFailure(thrown);
            }
        }
        return true;
    }

    void Process(const Imp::Message& message) {
        const bool answered = IsOwedAnswers(message);
        Imp::DoneFn done = [](const Common::Error&) {};
        const std::size_t bytes = PacketSize(PrefixOf(packet_));
        if (answered) {
            load_->Admit(bytes);
            send_(Imp::AckPacket(message));
            // A handler that completes twice sends two statuses, but its request is given back once.
            done = [send = send_, message, load = load_, bytes, released = false](const Common::Error& result) mutable {
                // Given back first, so that the socket, which the status wakes, sees the room.
                const std::function<void()> close = std::exchange(released, true) ? nullptr : load->Release(bytes);
                if (result) {
                    send(Imp::MakeStatusMessage(message, result));
                } else {
                    send(Imp::SuccessStatusPacket(message));
                }
                if (close) {
                    close();
                }
            };
        }
        static constexpr Common::ErrorLocation kHere = Common::Here("Process");
        if (const Common::Error thrown =
                Common::CatchError(kHere, [&] { handler_(message, send_, std::move(done)); })) {
            Libevent::TraceFailure(thrown);
            if (answered) {
                const std::function<void()> close = load_->Release(bytes);
                send_(Imp::MakeStatusMessage(message, thrown));
                if (close) {
                    close();
                }
            }
        }
    }

    bool IsOwedAnswers(const Imp::Message& message) const { return mode_ != RecvMode::Client && !IsAnswer(message); }

    /// The peer of a server's loop has sent all it will. The socket stays open for the statuses of the calls under
    /// way, and the last of them closes it, on its own thread and perhaps while the owner still hears of the end: so
    /// from here the loop and that close each hold the state, and the later of the two frees it.
    void EndInput(const Common::Error& end) {
        const std::shared_ptr<RecvState> held(std::move(self_));
        if (load_->EndInput([held, end] { held->Finish(end); })) {
            End(end);
            return;
        }
        // The owner ends the session, so that the calls hear of it, and the last call sees to the socket.
        if (ended_) {
            ended_(end);
        }
    }

    void End(const Common::Error& error) {
        const std::unique_ptr<RecvState> self = std::move(self_);
        Libevent::TraceFailure(error);
        send_.io->Abort(send_.node, error);
        if (ended_) {
            ended_(error);
        }
    }

    /// After the peer's end, once the last call under way has sent its status; on that call's thread.
    void Finish(const Common::Error& end) {
        Libevent::TraceFailure(end);
        send_.io->DrainAndFree(send_.node, kFinishDrainMs);
    }

    const Sender send_;
    const RecvMode mode_;
    const RecvHandler handler_;
    const Imp::DoneFn ended_;
    /// Only in a client's loop.
    const std::unique_ptr<ClientSide> client_;
    /// Only in a server's loop. Shared with the socket and with the completions of the requests.
    const std::shared_ptr<Libevent::CallLoad> load_;
    /// The socket keeps the load that its first receive brings, so the later ones need not copy it.
    std::shared_ptr<const Libevent::CallLoad> loadForSocket_;
    /// The prefix, which is reused, and then the header, meta entries and body of the packet being read.
    Imp::BufferList packet_;
    std::unique_ptr<RecvState> self_;
};

}  // namespace

void Recv(const SocketInfo& socket, RecvMode mode, RecvHandler handler, Imp::DoneFn ended, StatusHandler onStatus,
          Libevent::CallBounds bounds) {
    RecvState::Start(std::make_unique<RecvState>(Sender{socket.io, socket.node}, mode, std::move(handler),
                                                 std::move(ended), std::move(onStatus), bounds));
}

}  // namespace Corvalux::Detail

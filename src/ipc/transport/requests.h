#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include <corvalux/ipc/message/buffer.h>
#include <corvalux/ipc/message/message.h>
#include <corvalux/ipc/message/route_handler.h>

#include "core/network/address.h"
#include "ipc/message/packet_writer.h"
#include "ipc/transport/call_load.h"
#include "ipc/transport/socket_info.h"

// What is posted for a node, on its way from the posting thread to the loop.

namespace Corvalux::Libevent {

struct ConnectTask {
    Imp::DoneFn done;
    /// On the heap, since every request is as large as the largest.
    std::unique_ptr<Socket::Address> address;
    std::uint32_t timeoutMs = 0;
};

struct SendTask {
    /// Buffers whose bytes the sender may change once `done` has run, so large ones are copied.
    struct Lent {
        Imp::BufferList buffers;
    };
    /// Buffers whose bytes nobody changes until the peer has answered them, so large ones are kept as they are.
    struct Shared {
        Imp::BufferList buffers;
    };
    /// The packet that carries a message, or one that travels by value.
    using What = std::variant<Lent, Shared, Imp::Message, Imp::SmallPacket>;

    Imp::DoneFn done;
    What what;
};

struct RecvTask {
    Imp::DoneFn done;
    Imp::BufferList* buffers = nullptr;
    ExtendFn extend = nullptr;
    void* context = nullptr;
    /// Of the requests that the owner has read on this socket and not answered yet.
    std::shared_ptr<const CallLoad> load;
};

struct CloseTask {
    enum class Kind { Cancel, Free, DrainAndFree, Abort };

    Imp::DoneFn done;
    Kind kind = Kind::Free;
    std::uint32_t drainTimeoutMs = 0;
    Common::Error abortReason{};

    /// An owner who frees a node wants to hear no more of it.
    bool MutesEvents() const { return kind == Kind::Free || kind == Kind::DrainAndFree; }
};

/// Gives a new node its first turn.
struct StartTask {
    Imp::DoneFn done;
};

using Request = std::variant<StartTask, ConnectTask, SendTask, RecvTask, CloseTask>;

inline Imp::DoneFn& CompletionOf(Request& request) {
    return std::visit([](auto& task) -> Imp::DoneFn& { return task.done; }, request);
}

}  // namespace Corvalux::Libevent

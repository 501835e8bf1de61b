#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include <corvalux/ipc/message/buffer.h>
#include <corvalux/ipc/message/message.h>
#include <corvalux/ipc/message/route_handler.h>

#include "core/network/address.h"
#include "ipc/message/small_packet.h"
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
    Imp::DoneFn done;
    Imp::BufferList buffers;
    /// Whether the sender is free to change the bytes once `done` has run.
    bool borrowed = false;
    /// If set, what is sent is the packet that carries it, and `buffers` is empty.
    Imp::Message message;
    /// If not empty, what is sent, and the other two are empty.
    Imp::SmallPacket small{};
};

struct RecvTask {
    Imp::DoneFn done;
    Imp::BufferList* buffers = nullptr;
    ExtendFn extend = nullptr;
    void* context = nullptr;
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

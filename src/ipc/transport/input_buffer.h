#pragma once

#include <cstddef>
#include <span>

#include <corvalux/base/bytes.h>
#include <corvalux/ipc/message/buffer.h>

namespace Corvalux::Libevent {

/// The first buffer of the list that has room, or null if all are full.
Imp::BufferRef* FirstWithRoom(std::span<Imp::BufferRef> buffers);

/// Bytes that were read before any receive asked for them. While it is empty it holds no memory.
class InputBuffer {
public:
    bool IsEmpty() const { return bytes_.empty(); }

    /// The buffer must be empty.
    void Assign(Common::ByteView bytes) { bytes_.assign(bytes.begin(), bytes.end()); }

    /// Moves bytes into the room of `buffers`, in order, until either runs out. Returns the first buffer that still has
    /// room, or null if all are full.
    Imp::BufferRef* MoveInto(std::span<Imp::BufferRef> buffers);

private:
    Common::Bytes bytes_;
    std::size_t taken_ = 0;
};

}  // namespace Corvalux::Libevent

/*
 * Moves bytes that were read early into the buffers of a later receive, and empties the store once
 * the last has been taken.
 */
#include "ipc/transport/input_buffer.h"

#include <algorithm>

namespace Corvalux::Libevent {

Imp::BufferRef* FirstWithRoom(std::span<Imp::BufferRef> buffers) {
    for (Imp::BufferRef& buffer : buffers) {
        if (buffer.size < buffer.capacity) {
            return &buffer;
        }
    }
    return nullptr;
}

Imp::BufferRef* InputBuffer::MoveInto(std::span<Imp::BufferRef> buffers) {
    Imp::BufferRef* firstWithRoom = nullptr;
    // With 10 bytes held and rooms of 4 and 8, the first buffer takes 4, the second takes 6, and
    // the second is returned with 2 left.
    for (Imp::BufferRef& buffer : buffers) {
        if (buffer.size < buffer.capacity && taken_ < bytes_.size()) {
            const std::size_t count = std::min<std::size_t>(buffer.capacity - buffer.size, bytes_.size() - taken_);
            buffer.Append({bytes_.data() + taken_, count});
            taken_ += count;
        }
        if (firstWithRoom == nullptr && buffer.size < buffer.capacity) {
            firstWithRoom = &buffer;
        }
    }
    // IsEmpty looks only at bytes_, so it turns true here and not at the first byte taken.
    if (taken_ == bytes_.size() && taken_ != 0) {
        bytes_ = Common::Bytes();
        taken_ = 0;
    }
    return firstWithRoom;
}

}  // namespace Corvalux::Libevent

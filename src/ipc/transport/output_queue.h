#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include <corvalux/ipc/message/buffer.h>
#include <corvalux/ipc/message/message_api.h>

#include "ipc/transport/stream.h"

namespace Corvalux::Libevent {

/// The bytes that a connection has taken and its socket has not. While it is empty it holds no buffers.
class OutputQueue {
public:
    std::size_t Size() const { return size_; }
    bool IsEmpty() const { return size_ == 0; }

    /// Small buffers are gathered into blocks. Large ones are shared, unless the bytes are only `borrowed`.
    void Append(std::span<const Imp::BufferRef> buffers, bool borrowed);

    /// A copy of the bytes, gathered with the rest.
    void Gather(Common::ByteView bytes);

    /// What the packet writer puts: lent bytes are gathered, and a buffer is appended as one that is not borrowed.
    void Put(Common::ByteView bytes) { Gather(bytes); }
    void Put(const Imp::BufferRef& buffer) { Append({&buffer, 1}, /*borrowed=*/false); }

    /// Writes until the queue is empty or the stream would block.
    Common::Error WriteTo(Stream& stream);

    void Clear();

private:
    void Consume(std::size_t bytes);

    Imp::BufferList chunks_;
    /// How many of the chunks are done with, and how much of the next.
    std::size_t writtenChunks_ = 0;
    std::size_t writtenBytes_ = 0;
    std::size_t size_ = 0;
    /// The last chunk is a block of our own, which may be filled further.
    bool endsInBlock_ = false;
};

}  // namespace Corvalux::Libevent

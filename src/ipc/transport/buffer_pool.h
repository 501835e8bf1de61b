#pragma once

#include <cstdint>

#include <corvalux/ipc/message/buffer.h>

namespace Corvalux::Libevent {

/// Like BufferRef::Allocate, but a large buffer may be one that was used before. Any thread may call it.
///
/// malloc returns a large block to the system when it is freed, and faulting its pages in again for the next packet
/// costs several times what receiving the packet does. So the last few are kept, up to a fixed total.
Imp::BufferRef AllocateBuffer(std::uint32_t capacity);

}  // namespace Corvalux::Libevent

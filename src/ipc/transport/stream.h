#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <span>

#include <corvalux/base/error.h>
#include <corvalux/base/non_copyable.h>

namespace Corvalux::Libevent {

/// What one read or write did. Fewer bytes than asked for, without an error, mean that the socket would block.
struct Transfer {
    std::size_t bytes = 0;
    /// What came after those bytes. An orderly end of the stream is PeerDisconnected.
    Common::Error error{};
};

/// Moves the bytes of one connection and never blocks.
class Stream : Common::NonCopyable {
public:
    virtual ~Stream() = default;

    virtual Transfer Read(std::span<const iovec> into) = 0;
    /// After a short write, the next one must begin with the bytes that were left.
    virtual Transfer Write(std::span<const iovec> from) = 0;

    /// Whether Read has something to give that polling the socket would not show.
    virtual bool HoldsInput() const = 0;
};

}  // namespace Corvalux::Libevent

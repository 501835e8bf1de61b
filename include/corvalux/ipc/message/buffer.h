#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include <corvalux/base/bytes.h>

namespace Corvalux::Imp {

/// A shared view of an array of bytes. Copies share the bytes, which live as long as any copy does; copies may be made
/// and dropped on any thread. Nobody changes the bytes once they are part of a message that has been handed on.
struct BufferRef {
    std::shared_ptr<std::uint8_t[]> data;
    std::uint32_t size = 0;      ///< The bytes that are filled.
    std::uint32_t capacity = 0;  ///< The bytes that there is room for.

    /// Room for `capacity` bytes, none of them filled or even touched. Throws std::length_error beyond 32 bits.
    static BufferRef Allocate(std::size_t capacity) {
        if (capacity > std::numeric_limits<std::uint32_t>::max()) {
            throw std::length_error("A buffer holds less than 4 GiB.");
        }
        return {std::make_shared_for_overwrite<std::uint8_t[]>(capacity), 0, static_cast<std::uint32_t>(capacity)};
    }

    /// A full buffer with a copy of `bytes`.
    static BufferRef Copy(Common::ByteView bytes) {
        BufferRef buffer = Allocate(bytes.size());
        buffer.Append(bytes);
        return buffer;
    }

    /// The filled bytes.
    Common::ByteView View() const { return {data.get(), size}; }

    /// Fills more of the buffer, which must have the room.
    void Append(Common::ByteView bytes) {
        std::copy(bytes.begin(), bytes.end(), data.get() + size);
        size += static_cast<std::uint32_t>(bytes.size());
    }

    /// A full buffer that shares `length` of the filled bytes, and so keeps the whole array alive.
    BufferRef Slice(std::uint32_t offset, std::uint32_t length) const {
        return {std::shared_ptr<std::uint8_t[]>(data, data.get() + offset), length, length};
    }
};

/// Stands for the filled bytes of its buffers, one after the other.
using BufferList = std::vector<BufferRef>;

inline std::size_t TotalSize(const BufferList& buffers) {
    std::size_t total = 0;
    for (const BufferRef& buffer : buffers) {
        total += buffer.size;
    }
    return total;
}

}  // namespace Corvalux::Imp

namespace Corvalux {

/// A body as one buffer. A body of one buffer, as a received one is, is shared and not copied.
inline Imp::BufferRef FlattenBody(const Imp::BufferList& body) {
    if (body.size() <= 1) {
        return body.empty() ? Imp::BufferRef() : body.front();
    }
    Imp::BufferRef joined = Imp::BufferRef::Allocate(Imp::TotalSize(body));
    for (const Imp::BufferRef& buffer : body) {
        joined.Append(buffer.View());
    }
    return joined;
}

}  // namespace Corvalux

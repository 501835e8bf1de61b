#pragma once

#include <cstdint>
#include <type_traits>

#include <corvalux/ipc/message/buffer.h>

namespace Corvalux::Imp {

/// The wire form of a number, a GUID or a block, borrowed from the value: we run on little-endian machines only.
template <typename T>
Common::ByteView WireBytes(const T& value) {
    static_assert(std::has_unique_object_representations_v<T>);
    return {reinterpret_cast<const std::uint8_t*>(&value), sizeof value};
}

inline Common::ByteView WireBytes(Common::ByteView bytes) {
    return bytes;
}

/// The u32 that goes ahead of a run of bytes.
inline std::uint32_t LengthOf(Common::ByteView bytes) {
    return static_cast<std::uint32_t>(bytes.size());
}

/// One full buffer with the wire forms of the parts.
template <typename... Parts>
BufferRef Concatenate(const Parts&... parts) {
    BufferRef buffer = BufferRef::Allocate((WireBytes(parts).size() + ...));
    (buffer.Append(WireBytes(parts)), ...);
    return buffer;
}

}  // namespace Corvalux::Imp

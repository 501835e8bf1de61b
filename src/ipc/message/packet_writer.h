#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>

#include <corvalux/base/bytes.h>
#include <corvalux/ipc/message/buffer.h>
#include <corvalux/ipc/message/packet_prefix.h>

#include "ipc/message/record.h"
#include "ipc/message/wire_bytes.h"

namespace Corvalux::Imp {

inline Common::ByteView BytesOf(Common::ByteView part) {
    return part;
}

inline Common::ByteView BytesOf(const BufferRef& part) {
    return part.View();
}

/// The length that a prefix announces for these parts. One beyond 32 bits stands as the largest, which no receiver
/// accepts: a length that wrapped around would have it read the rest of the body as packets.
template <typename Part, std::size_t kCount>
std::uint32_t AnnouncedLength(std::span<const Part, kCount> parts) {
    std::size_t total = 0;
    for (const Part& part : parts) {
        total += BytesOf(part).size();
    }
    return static_cast<std::uint32_t>(std::min<std::size_t>(total, std::numeric_limits<std::uint32_t>::max()));
}

/// The one writer of packets, for a message's record and for an answer that is never made into a message alike.
///
/// It puts into `out` the prefix that the parts call for, and then each part of the header, the meta entries and the
/// body, in order, as `out.Put(part)`. A part is either bytes that are lent for the call, or a buffer that nobody
/// changes any more and that `out` may keep in place of a copy. Parts that are counted when it is compiled cost no
/// loop.
template <typename Out, typename HeaderPart, std::size_t kHeaderParts, std::size_t kMetaEntries, typename BodyPart,
          std::size_t kBodyParts>
void WritePacket(Out& out, std::span<const HeaderPart, kHeaderParts> header,
                 std::span<const BufferRef, kMetaEntries> meta, std::span<const BodyPart, kBodyParts> body) {
    const PacketPrefix prefix{PacketPrefix::kSignature, AnnouncedLength(header), AnnouncedLength(meta),
                              AnnouncedLength(body)};
    out.Put(WireBytes(prefix));
    for (const HeaderPart& part : header) {
        out.Put(part);
    }
    for (const BufferRef& entry : meta) {
        out.Put(entry);
    }
    for (const BodyPart& part : body) {
        out.Put(part);
    }
}

/// The packet of a message.
template <typename Out>
void WritePacket(Out& out, const Ipc_ImpMessage& record) {
    WritePacket(out, std::span<const BufferRef, 1>(&record.header, 1), std::span<const BufferRef>(record.meta),
                std::span<const BufferRef>(record.body));
}

/// A whole packet, prefix included, held by value: the library's own short answers travel so, and cost no allocation.
/// WritePacket writes into it.
struct SmallPacket {
    static constexpr std::size_t kMaxSize = 96;

    std::array<std::uint8_t, kMaxSize> bytes;
    std::uint32_t size = 0;

    Common::ByteView View() const { return {bytes.data(), size}; }

    /// The bytes must fit.
    void Put(Common::ByteView part) {
        std::copy(part.begin(), part.end(), bytes.begin() + size);
        size += static_cast<std::uint32_t>(part.size());
    }
    void Put(const BufferRef& part) { Put(part.View()); }
};

}  // namespace Corvalux::Imp

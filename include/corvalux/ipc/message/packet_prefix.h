#pragma once

#include <cstdint>

namespace Corvalux::Imp {

/// The first 16 bytes of a packet, in little-endian order. Three parts follow without gaps:
///
///     header   message identifier (16 bytes), session identifier (16 bytes), route
///     meta     for each entry: u32 key length, u32 value length, key, value
///     body
struct PacketPrefix {
    /// "pmi_" on the wire.
    static constexpr std::uint32_t kSignature = 0x5F696D70;
    /// A route that travels therefore has 4 to 65,504 bytes.
    static constexpr std::uint32_t kMinHeaderLength = 36;
    static constexpr std::uint32_t kMaxHeaderLength = 65536;
    /// The limit on the meta entries and the body together.
    static constexpr std::uint32_t kMaxPayloadLength = 64 * 1024 * 1024;

    std::uint32_t signature = kSignature;
    std::uint32_t headerLength = 0;
    std::uint32_t metaLength = 0;
    std::uint32_t bodyLength = 0;
};
static_assert(sizeof(PacketPrefix) == 16);

/// The codes with which a packet or a message is refused. Their texts are English in every language.
inline constexpr std::uint32_t kInvalidSignatureCode = 0x2E50001;
inline constexpr std::uint32_t kInvalidRouteCode = 0x2E50002;
inline constexpr std::uint32_t kInvalidLengthCode = 0x2E50004;
inline constexpr std::uint32_t kUnknownCredentialTypeCode = 0x2E50005;
inline constexpr std::uint32_t kNoPayloadCode = 0x2E50006;

}  // namespace Corvalux::Imp

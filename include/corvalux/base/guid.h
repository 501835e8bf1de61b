#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace Common {

/// The byte order of a GUID's three numbers, in memory and on the wire.
struct LittleEndian;

/// Identifies a message, a session, a ticket or a call. It travels as its 16 bytes in memory.
template <typename ByteOrder>
struct GuidTemplate {
    static constexpr std::size_t kTextLength = 36;

    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};

    /// A random GUID of version 4, which nobody can guess.
    static GuidTemplate New();
    /// Becomes a new random GUID. `flags` must be 0.
    bool Generate(std::uint32_t flags = 0);

    bool IsNull() const { return *this == GuidTemplate(); }

    /// Upper case, without braces: "6B29FC40-CA47-1067-B31D-00DD010662DA".
    std::string ToString() const;
    /// Reads that form in either case, and ignores what follows it. The GUID changes only on success.
    bool FromString(const char* text);

    friend auto operator<=>(const GuidTemplate&, const GuidTemplate&) = default;
};

extern template struct GuidTemplate<LittleEndian>;
using Guid = GuidTemplate<LittleEndian>;
static_assert(sizeof(Guid) == 16);

/// Guid::FromString on the first 63 characters.
bool ParseGuid(std::string_view text, Guid& guid);

/// Whether the text is exactly a GUID, with or without braces. Blanks may stand for the dashes.
bool IsGuidString(std::string_view text);

}  // namespace Common

/// Not keyed: keep GUIDs that a peer chooses in an ordered container.
template <>
struct std::hash<Common::Guid> {
    std::size_t operator()(const Common::Guid& guid) const noexcept {
        std::uint64_t halves[2];
        std::memcpy(halves, &guid, sizeof halves);
        return halves[0] ^ halves[1];
    }
};

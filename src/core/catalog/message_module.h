#pragma once

#include <cstddef>
#include <cstdint>

#include <corvalux/base/bytes.h>
#include <corvalux/core/catalog/resources.h>

namespace Corvalux::Resources {

/// The texts of one language, borrowed:
///
///     u32 size of the whole, u32 count of slots, u32 for each slot, UTF-16 texts that end with a NUL
///
/// A slot holds the distance in bytes from itself to its text. The texts may begin over slots that nobody uses.
class MessageModule {
public:
    static constexpr std::uint32_t kSlotCount = 975;

    explicit MessageModule(const void* start) : start_(static_cast<const std::uint8_t*>(start)) {}

    /// The English module, which is part of the library.
    static MessageModule BuiltIn();
    /// Whether the bytes are a module in which every text of the catalog can be looked up.
    static bool IsValid(Common::ByteView bytes);

    const void* Start() const { return start_; }
    const char16_t* Text(TextId id) const;

private:
    const std::uint8_t* start_;
};

}  // namespace Corvalux::Resources

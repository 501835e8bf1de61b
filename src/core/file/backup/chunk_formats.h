#pragma once

#include <cstddef>
#include <cstdint>

#include <corvalux/core/file/dir.h>

// The fixed parts of the chunks' payloads, laid out as they are in the stream.

/// Data moves in pieces of at most this size.
inline constexpr std::size_t kPieceSize = 16384;

inline constexpr std::uint32_t kDosDirectoryBit = 0x10;

/// Milliseconds since 1970; 0 is unknown.
struct TimeStamps {
    std::uint64_t modification = 0;
    std::uint64_t second = 0;
};

/// For a device, DeviceNumbers follow. For a symbolic link, the length of its text in code units follows as a uint16,
/// then the text in UTF-16 and a NUL.
struct ItemHeader {
    /// With a link text of 65,535 code units.
    static constexpr std::uint32_t kMaxSize = 131094;

    /// Of the whole payload.
    std::uint32_t size = 0;
    EntryType kind = EntryType::File;
    std::uint32_t owner = kAttributeNotAvailable;
    std::uint32_t group = kAttributeNotAvailable;
    std::uint32_t mode = kAttributeNotAvailable;
};

struct DeviceNumbers {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
};

/// The name with its NUL follows, then the value.
struct [[gnu::packed]] XattrRecordHeader {
    std::uint16_t nameSize = 0;
    std::uint64_t valueSize = 0;
};

/// The name follows, then the data.
struct [[gnu::packed]] WindowsStreamHeader {
    /// The data is the file's, from its start.
    static constexpr std::uint32_t kData = 1;
    /// The data is a uint64 offset in the file, then the bytes that belong there.
    static constexpr std::uint32_t kSparseBlock = 9;

    std::uint32_t streamId = 0;
    std::uint32_t attributes = 0;
    std::uint64_t dataSize = 0;
    std::uint32_t nameSize = 0;
};

static_assert(sizeof(ItemHeader) == 20 && sizeof(XattrRecordHeader) == 10 && sizeof(WindowsStreamHeader) == 20);

constexpr bool IsRegularFile(EntryType kind) {
    return kind == EntryType::File || kind == EntryType::ForeignFile;
}

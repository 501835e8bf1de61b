#pragma once

#include <cstdint>
#include <cstring>

// The records that file_object::IOCTL takes. Each begins with its code; the outcome is the object's last error, and
// an object that does not know the code records "not supported". Backup and restore have theirs in backup.h.

/// The code made of four characters in memory order.
constexpr std::uint64_t ControlCode(const char (&name)[5]) {
    return static_cast<std::uint64_t>(name[0] | name[1] << 8 | name[2] << 16 | name[3] << 24);
}

/// The code with which a record begins.
inline std::uint64_t ControlCodeOf(const void* request) {
    std::uint64_t code = 0;
    std::memcpy(&code, request, sizeof code);
    return code;
}

template <std::uint64_t Code>
struct ControlRequest {
    static constexpr std::uint64_t kCode = Code;
    std::uint64_t code = Code;
};

/// Milliseconds since 1970.
struct EntryTimes {
    std::int64_t modification = 0;
    std::int64_t second = 0;  ///< POSIX has no place for it.
    std::int64_t access = 0;
};

// Requests to a file.

/// Finds the 512-byte sector of the device that holds the current position. Needs CAP_SYS_RAWIO.
struct GetSectorRequest : ControlRequest<ControlCode("GSEC")> {
    static constexpr std::uint64_t kHole = ~std::uint64_t{0};

    std::uint64_t firstSector = 0;  ///< Out; kHole where nothing is stored.
    std::uint64_t sectorCount = 0;  ///< Out: the sectors from there to the end of the block.
    std::uint8_t flag = 0;          ///< Out: always 0.
};

/// Passes an ioctl to the descriptor. Its failure shows here, not in the file's last error.
struct SystemControlRequest : ControlRequest<ControlCode("UIOC")> {
    std::uint32_t number = 0;
    std::uint64_t argument = 0;
    std::int32_t result = 0;       ///< Out.
    std::int32_t errorNumber = 0;  ///< Out, when the result is not 0.
};

/// Makes every later write go to the end of the file.
struct SetAppendModeRequest : ControlRequest<ControlCode("SAMI")> {};

/// Read and set the FS_*_FL flags of the inode.
struct GetInodeFlagsRequest : ControlRequest<ControlCode("GUFL")> {
    std::uint32_t flags = 0;
};
struct SetInodeFlagsRequest : ControlRequest<ControlCode("SUFL")> {
    std::uint32_t flags = 0;
};

struct SetFileTimesRequest : ControlRequest<ControlCode("SFTM")> {
    EntryTimes times;
};

/// Releases the storage of a byte range, which then reads as zeros. The size stays.
struct PunchHoleRequest : ControlRequest<ControlCode("SDAT")> {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Requests to a directory.

/// Finds the device that holds the directory or, if that does not exist, its nearest ancestor that does.
struct GetSystemPathRequest : ControlRequest<ControlCode("GSYP")> {
    std::uint64_t reserved[2] = {};
    const char16_t* fullPath = nullptr;  ///< Out; owned by the directory.
    std::uint32_t deviceMajor = 0;       ///< Out.
    std::uint32_t deviceMinor = 0;       ///< Out.
};

/// Not supported for a symbolic link.
struct SetEntryTimesRequest : ControlRequest<ControlCode("STME")> {
    const char16_t* name = nullptr;
    EntryTimes times;
};

/// Names the type of the file system in upper case, or leaves the name empty. Success keeps an earlier error.
struct GetFileSystemTypeRequest : ControlRequest<ControlCode("GFST")> {
    char16_t name[10] = {};
};

// Some platforms keep one more number with an entry, which backup and restore carry without knowing its meaning.
// POSIX files and directories support none of these three.

struct GetEntryValueRequest : ControlRequest<ControlCode("GMFN")> {
    const char16_t* name = nullptr;
    std::uint32_t value = 0;  ///< Out.
};
struct SetEntryValueRequest : ControlRequest<ControlCode("SMFN")> {
    const char16_t* name = nullptr;
    std::uint64_t value = 0;
};
struct SetFileValueRequest : ControlRequest<ControlCode("SMUF")> {
    std::uint64_t value = 0;
};

#pragma once

#include <sys/stat.h>

#include <optional>

#include <corvalux/core/file/dir.h>

struct EntryFormat {
    EntryType type;
    mode_t bits;
};

inline constexpr EntryFormat kEntryFormats[] = {
    {EntryType::File, S_IFREG},      {EntryType::CharacterDevice, S_IFCHR}, {EntryType::BlockDevice, S_IFBLK},
    {EntryType::Fifo, S_IFIFO},      {EntryType::Socket, S_IFSOCK},         {EntryType::SymLink, S_IFLNK},
    {EntryType::Directory, S_IFDIR},
};

/// The kind of entry that the type bits of `mode` stand for, if any.
inline std::optional<EntryType> EntryTypeOf(mode_t mode) {
    for (const EntryFormat& format : kEntryFormats) {
        if (format.bits == (mode & S_IFMT)) {
            return format.type;
        }
    }
    return std::nullopt;
}

/// The type bits with which mknod makes this kind of entry, if it can.
inline std::optional<mode_t> NodeBitsOf(EntryType type) {
    for (const EntryFormat& format : kEntryFormats) {
        if (format.type == type && !S_ISLNK(format.bits) && !S_ISDIR(format.bits)) {
            return format.bits;
        }
    }
    return std::nullopt;
}

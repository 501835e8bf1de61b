/*
 * Gets a resource out of an ELF file in two steps: ReadArchive returns the bytes of one section,
 * and ExtractFirst opens such bytes as a zip archive in memory and unpacks one entry. Sizes stated
 * by the file are checked against kMaxSize before memory is set aside for them. Failures come back
 * as an empty optional, without a reason.
 */
#include "platform/resources/archive.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include <zip.h>

#include <corvalux/base/unique_fd.h>

#include "base/c_handle.h"
#include "base/little_endian.h"

namespace ResourceApi {
namespace {

// The array has five bytes with its closing zero. Comparing that zero too keeps a name like
// ".zipped" from matching.
constexpr char kSectionName[] = ".zip";
/// Far above anything that we ship. Sizes come from a file that may be damaged.
constexpr std::uint64_t kMaxSize = 16 << 20;

std::optional<Common::Bytes> ReadAt(const Common::UniqueFd& file, std::uint64_t offset, std::uint64_t size) {
    if (size > kMaxSize) {
        return std::nullopt;
    }
    Common::Bytes bytes(size);
    // A short read counts as a failure, so a range that runs past the end of the file gives
    // nothing.
    if (TEMP_FAILURE_RETRY(pread(file.Get(), bytes.data(), size, static_cast<off_t>(offset))) !=
        static_cast<ssize_t>(size)) {
        return std::nullopt;
    }
    return bytes;
}

template <typename Record>
std::optional<Record> ReadRecord(const Common::UniqueFd& file, std::uint64_t offset) {
    const std::optional<Common::Bytes> bytes = ReadAt(file, offset, sizeof(Record));
    return bytes ? std::optional(Common::Load<Record>(bytes->data())) : std::nullopt;
}

std::optional<Common::Bytes> Extract(zip_t* archive, zip_uint64_t index) {
    zip_stat_t status;
    const Common::CHandle<zip_file_t, zip_fclose> entry(zip_fopen_index(archive, index, 0));
    if (!entry || zip_stat_index(archive, index, 0, &status) != 0 || status.size > kMaxSize) {
        return std::nullopt;
    }
    // libzip compares the checksum only when it is asked to read past the end.
    Common::Bytes bytes(status.size);
    // Reading this extra byte must give 0. A result of 1 means that the entry is longer than
    // stated, and -1 that the checksum or the data is wrong.
    char beyond = 0;
    if (zip_fread(entry.get(), bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size()) ||
        zip_fread(entry.get(), &beyond, 1) != 0) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::optional<Common::Bytes> ReadArchive(const std::string& modulePath) {
    const Common::UniqueFd file(open(modulePath.c_str(), O_RDONLY | O_CLOEXEC));
    const std::optional<Elf64_Ehdr> header = file ? ReadRecord<Elf64_Ehdr>(file, 0) : std::nullopt;
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64) {
        return std::nullopt;
    }
    const auto readSection = [&](std::uint64_t index) {
        // Section headers lie in a row of 64 bytes each, so number 3 begins 192 bytes after
        // e_shoff.
        return ReadRecord<Elf64_Shdr>(file, header->e_shoff + index * sizeof(Elf64_Shdr));
    };
    // This section holds the names of all the sections, and each sh_name is an offset into it.
    const std::optional<Elf64_Shdr> names = readSection(header->e_shstrndx);
    for (std::uint64_t index = 0; names && index < header->e_shnum; ++index) {
        const std::optional<Elf64_Shdr> section = readSection(index);
        // A header or name that cannot be read only rules out that section, and the search goes
        // on.
        const auto name =
            section ? ReadAt(file, names->sh_offset + section->sh_name, sizeof kSectionName) : std::nullopt;
        // The first section of this name settles the matter, even if its contents then turn out to
        // be unreadable.
        if (name && std::memcmp(name->data(), kSectionName, sizeof kSectionName) == 0) {
            return ReadAt(file, section->sh_offset, section->sh_size);
        }
    }
    return std::nullopt;
}

std::optional<Common::Bytes> ExtractFirst(Common::ByteView archive, const std::vector<std::string>& names) {
    // The 0 means that libzip borrows the bytes and does not free them, so `archive` must stay
    // valid until the end of this function.
    Common::CHandle<zip_source_t, zip_source_free> source(
        zip_source_buffer_create(archive.data(), archive.size(), 0, nullptr));
    // If the open fails, the source still belongs to its handle, which frees it. zip_discard
    // closes the archive without writing anything back.
    const Common::CHandle<zip_t, zip_discard> zip(source ? zip_open_from_source(source.get(), ZIP_RDONLY, nullptr)
                                                         : nullptr);
    if (!zip) {
        return std::nullopt;
    }
    // An archive that opened has taken the source over.
    static_cast<void>(source.release());

    for (const std::string& name : names) {
        if (const zip_int64_t index = zip_name_locate(zip.get(), name.c_str(), 0); index >= 0) {
            return Extract(zip.get(), static_cast<zip_uint64_t>(index));
        }
    }
    return std::nullopt;
}

}  // namespace ResourceApi

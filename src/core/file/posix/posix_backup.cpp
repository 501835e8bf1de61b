#include "core/file/posix/posix_backup.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <corvalux/base/unique_fd.h>

#include "base/little_endian.h"
#include "core/file/backup/chunk_formats.h"
#include "core/file/backup/chunk_output.h"
#include "core/file/backup/common_backup.h"
#include "core/file/posix/entry_types.h"
#include "core/file/posix/posix_error.h"
#include "core/file/posix/posix_file.h"
#include "core/file/posix/the_identifier.h"

namespace Errors = Corvalux::Errors;

namespace {

/// The names, each with its NUL. A file system without extended attributes has none.
Common::Error GetXAttrNameList(const std::string& path, std::string& names) {
    // Room for the longest list that the kernel gives: one that grows while we ask cannot outgrow it.
    names.resize(XATTR_LIST_MAX);
    const ssize_t size = llistxattr(path.c_str(), names.data(), names.size());
    if (size < 0 && errno != EOPNOTSUPP) {
        return ReportPosixError(Errors::OperationNotSupported, Common::Here(), path.c_str());
    }
    names.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
    return Common::Success;
}

/// With a null buffer, only finds the length.
Common::Error GetXattr(const std::string& path, const char* name, void* buffer, std::size_t size, std::size_t& length) {
    ssize_t result = lgetxattr(path.c_str(), name, buffer, size);
    // For a size of 0 the kernel answers with the length, even if the value has grown since it was empty.
    if (buffer != nullptr && result > static_cast<ssize_t>(size)) {
        result = -1;
        errno = ERANGE;
    }
    if (result < 0) {
        return ReportPosixError(Errors::FileReadFailed, Common::Here(), path.c_str(), name);
    }
    length = static_cast<std::size_t>(result);
    return Common::Success;
}

Common::Error BackupXattr(ChunkOutput& chunk, const std::string& path, const char* name) {
    std::size_t valueSize = 0;
    if (Common::Error error = GetXattr(path, name, nullptr, 0, valueSize)) {
        return error;
    }
    const std::size_t nameSize = std::strlen(name) + 1;
    const std::size_t valueOffset = sizeof(XattrRecordHeader) + nameSize;
    std::unique_ptr<raw_data> record;
    if (Common::Error error = chunk.Allocate(record, valueOffset + valueSize)) {
        return error;
    }
    if (Common::Error error = GetXattr(path, name, record->Payload() + valueOffset, valueSize, valueSize)) {
        return error;
    }
    Common::Store(record->Payload(), XattrRecordHeader{static_cast<std::uint16_t>(nameSize), valueSize});
    std::memcpy(record->Payload() + sizeof(XattrRecordHeader), name, nameSize);
    return chunk.Write(std::move(record), valueOffset + valueSize);
}

Common::Error BackupXattrs(BackupChunkSink& sink, const std::string& path) {
    ChunkOutput chunk;
    if (Common::Error error = chunk.Open(sink, ChunkType::ExtendedAttributes)) {
        return error;
    }
    std::string names;
    Common::Error error = GetXAttrNameList(path, names);
    for (std::size_t next = 0; !error && next < names.size(); next += std::strlen(&names[next]) + 1) {
        error = BackupXattr(chunk, path, &names[next]);
    }
    return error;
}

/// The entry, if it is still the regular file or the directory that it was found to be. Opened once, so that what the
/// backup reads is one file: a FIFO put in its place since would block an open by name for good, and a link would lead
/// elsewhere.
Common::Error OpenEntry(std::unique_ptr<rio_file>& file, const std::string& path, EntryType type) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    Common::UniqueFd descriptor(open(path.c_str(), kFlags));
    struct stat64 status = {};
    if (!descriptor || fstat64(descriptor.Get(), &status) != 0) {
        return ReportPosixError(Errors::FileOpenFailed, Common::Here(), path.c_str());
    }
    if (EntryTypeOf(status.st_mode) != type) {
        return PathError(Errors::FileOpenFailed, Common::Here(), path.c_str());
    }
    return posix_file::Adopt(file, descriptor.Release(), path, kFlags, true);
}

/// 0 if they cannot be had.
std::uint32_t InodeFlagsOf(rio_file* file) {
    if (file == nullptr) {
        return 0;
    }
    GetInodeFlagsRequest request;
    file->IOCTL(&request);
    return file->TakeError() ? 0 : request.flags;
}

/// 0 if it cannot be had.
std::uint32_t EntryValueOf(rio_dir& directory, const char16_t* name) {
    GetEntryValueRequest request;
    request.name = name;
    directory.IOCTL(&request);
    return directory.TakeError() ? 0 : request.value;
}

Common::Error BackupUnlessZero(BackupChunkSink& sink, ChunkType type, std::uint32_t value) {
    return value != 0 ? WriteValueChunk(sink, type, value) : Common::Success;
}

}  // namespace

Common::Error PosixBackupFile(posix_dir& directory, const file_identifier* entry, const BackupOptions& options) {
    const std::unique_ptr<i_dir::iterator> item = DescribeEntry(directory, entry);
    if (!item) {
        return directory.TakeError();
    }
    const char* nativeName = entry != nullptr ? the_identifier::NativeNameOf(entry) : nullptr;
    const std::string& folder = directory.NativePath();
    const std::string path = nativeName == nullptr ? folder : (folder.size() > 1 ? folder + '/' : folder) + nativeName;

    // Opening anything else could block, or have an effect on a device.
    const EntryType type = item->GetType();
    std::unique_ptr<rio_file> file;
    const Common::Error openError =
        type == EntryType::File || type == EntryType::Directory ? OpenEntry(file, path, type) : Common::Success;
    const bool withData = entry != nullptr && type == EntryType::File && (options.flags & kBackupWithoutData) == 0;
    if (withData && openError) {
        return openError;
    }
    if (Common::Error error = CommonBackupFile(directory, *item, withData ? file.get() : nullptr, options)) {
        return error;
    }

    BackupChunkSink& sink = *options.sink;
    if (Common::Error error = BackupXattrs(sink, path)) {
        return error;
    }
    if (type != EntryType::File && type != EntryType::Directory) {
        return Common::Success;
    }
    // A failure to open the entry only leaves its flags out.
    if (Common::Error error = BackupUnlessZero(sink, ChunkType::InodeFlags, InodeFlagsOf(file.get()))) {
        return error;
    }
    // The empty name is the directory itself.
    const std::u16string name = entry != nullptr ? item->GetName() : u"";
    return BackupUnlessZero(sink, ChunkType::EntryValue, EntryValueOf(directory, name.c_str()));
}

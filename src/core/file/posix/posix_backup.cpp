#include "core/file/posix/posix_backup.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include <corvalux/base/unique_fd.h>

#include "base/little_endian.h"
#include "base/opened_entry.h"
#include "core/file/backup/chunk_formats.h"
#include "core/file/backup/chunk_output.h"
#include "core/file/backup/common_backup.h"
#include "core/file/posix/bounded_reader.h"
#include "core/file/posix/descriptor_path.h"
#include "core/file/posix/entry_types.h"
#include "core/file/posix/posix_error.h"
#include "core/file/posix/posix_file.h"
#include "core/file/posix/posix_iterators.h"
#include "core/file/posix/the_identifier.h"

namespace Errors = Corvalux::Errors;

namespace {

/// Where the attributes of an entry are had: from the descriptor of a file or directory that was opened for reading,
/// or else through the path that leads to what an O_PATH descriptor holds, which is the entry itself, a link included.
struct AttributeSource {
    int descriptor;
    bool opened;
    /// For messages.
    const std::string& path;

    ssize_t List(char* names, std::size_t size) const {
        return opened ? flistxattr(descriptor, names, size)
                      : listxattr(DescriptorPath(descriptor).c_str(), names, size);
    }
    ssize_t Get(const char* name, void* buffer, std::size_t size) const {
        return opened ? fgetxattr(descriptor, name, buffer, size)
                      : getxattr(DescriptorPath(descriptor).c_str(), name, buffer, size);
    }
};

/// The names, each with its NUL. A file system without extended attributes has none.
Common::Error GetXAttrNameList(const AttributeSource& source, std::string& names) {
    // Room for the longest list that the kernel gives: one that grows while we ask cannot outgrow it.
    names.resize(XATTR_LIST_MAX);
    const ssize_t size = source.List(names.data(), names.size());
    if (size < 0 && errno != EOPNOTSUPP) {
        return ReportPosixError(Errors::OperationNotSupported, Common::Here(), source.path.c_str());
    }
    names.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
    return Common::Success;
}

/// With a null buffer, only finds the length.
Common::Error GetXattr(const AttributeSource& source, const char* name, void* buffer, std::size_t size,
                       std::size_t& length) {
    ssize_t result = source.Get(name, buffer, size);
    // For a size of 0 the kernel answers with the length, even if the value has grown since it was empty.
    if (buffer != nullptr && result > static_cast<ssize_t>(size)) {
        result = -1;
        errno = ERANGE;
    }
    if (result < 0) {
        return ReportPosixError(Errors::FileReadFailed, Common::Here(), source.path.c_str(), name);
    }
    length = static_cast<std::size_t>(result);
    return Common::Success;
}

Common::Error BackupXattr(ChunkOutput& chunk, const AttributeSource& source, const char* name) {
    std::size_t valueSize = 0;
    if (Common::Error error = GetXattr(source, name, nullptr, 0, valueSize)) {
        return error;
    }
    const std::size_t nameSize = std::strlen(name) + 1;
    const std::size_t valueOffset = sizeof(XattrRecordHeader) + nameSize;
    std::unique_ptr<raw_data> record;
    if (Common::Error error = chunk.Allocate(record, valueOffset + valueSize)) {
        return error;
    }
    if (Common::Error error = GetXattr(source, name, record->Payload() + valueOffset, valueSize, valueSize)) {
        return error;
    }
    Common::Store(record->Payload(), XattrRecordHeader{static_cast<std::uint16_t>(nameSize), valueSize});
    std::memcpy(record->Payload() + sizeof(XattrRecordHeader), name, nameSize);
    return chunk.Write(std::move(record), valueOffset + valueSize);
}

Common::Error BackupXattrs(BackupChunkSink& sink, const AttributeSource& source) {
    ChunkOutput chunk;
    if (Common::Error error = chunk.Open(sink, ChunkType::ExtendedAttributes)) {
        return error;
    }
    std::string names;
    Common::Error error = GetXAttrNameList(source, names);
    for (std::size_t next = 0; !error && next < names.size(); next += std::strlen(&names[next]) + 1) {
        error = BackupXattr(chunk, source, &names[next]);
    }
    return error;
}

/// The entry, opened once: a regular file or a directory for reading, anything else by its name alone, and never
/// through a link. All that the backup says of it comes from this descriptor, so it is one entry throughout: a FIFO
/// put in its place would block an open by name for good, and a link would lead elsewhere.
Common::Error OpenEntry(int folder, const std::string& name, const std::string& path, Common::OpenedEntry& entry) {
    struct stat64 looked = {};
    if (fstatat64(folder, name.c_str(), &looked, AT_SYMLINK_NOFOLLOW) != 0) {
        return ReportPosixError(Errors::FileOpenFailed, Common::Here(), path.c_str());
    }
    const bool readable = S_ISREG(looked.st_mode) || S_ISDIR(looked.st_mode);
    const Common::EntryKind kind = S_ISREG(looked.st_mode)   ? Common::EntryKind::Regular
                                   : S_ISDIR(looked.st_mode) ? Common::EntryKind::Folder
                                                             : Common::EntryKind::Any;
    const int error = Common::OpenEntry(folder, name.c_str(), readable ? O_RDONLY : O_PATH, kind, entry);
    if (error != 0) {
        errno = error;
        return ReportPosixError(Errors::FileOpenFailed, Common::Here(), path.c_str());
    }
    return Common::Success;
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

std::string LastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

}  // namespace

Common::Error PosixBackupFile(posix_dir& directory, const file_identifier* entry, const BackupOptions& options) {
    const char* nativeName = entry != nullptr ? the_identifier::NativeNameOf(entry) : nullptr;
    if (entry != nullptr && nativeName == nullptr) {
        return Errors::FileOpenFailed(Common::Here("GetPath"));
    }
    const std::string& folderPath = directory.NativePath();
    const std::string path =
        nativeName == nullptr ? folderPath : (folderPath.size() > 1 ? folderPath + '/' : folderPath) + nativeName;
    const int folder = directory.FolderDescriptor();
    if (folder < 0) {
        return ReportPosixError(Errors::FileOpenFailed, Common::Here(), folderPath.c_str());
    }
    // An entry of the folder is one name in it: a link on the way would lead out.
    const std::string name = nativeName != nullptr ? nativeName : ".";
    if (name.find('/') != std::string::npos || name == "..") {
        return PathError(Errors::FileOpenFailed, Common::Here(), path.c_str());
    }
    Common::OpenedEntry opened;
    if (Common::Error error = OpenEntry(folder, name, path, opened)) {
        return error;
    }
    const struct stat64 status = opened.status;
    const bool readable = S_ISREG(status.st_mode) || S_ISDIR(status.st_mode);

    // The file object and the description share the descriptor; the description owns it.
    const int descriptor = opened.descriptor.Get();
    std::unique_ptr<rio_file> file;
    if (readable) {
        const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) {
            return ReportPosixError(Errors::FileOpenFailed, Common::Here(), path.c_str());
        }
        if (Common::Error error = posix_file::Adopt(file, copy, path, O_RDONLY, true)) {
            return error;
        }
    }
    opened_iterator item(std::move(opened.descriptor), nativeName != nullptr ? nativeName : LastComponent(folderPath),
                         status);

    const EntryType type = item.GetType();
    const bool withData = entry != nullptr && type == EntryType::File && (options.flags & kBackupWithoutData) == 0;
    std::optional<bounded_reader> data;
    if (withData) {
        data.emplace(*file, static_cast<std::uint64_t>(status.st_size));
    }
    if (Common::Error error = CommonBackupFile(directory, item, data ? &*data : nullptr, options)) {
        return error;
    }

    BackupChunkSink& sink = *options.sink;
    if (Common::Error error = BackupXattrs(sink, {descriptor, readable, path})) {
        return error;
    }
    if (!readable) {
        return Common::Success;
    }
    if (Common::Error error = BackupUnlessZero(sink, ChunkType::InodeFlags, InodeFlagsOf(file.get()))) {
        return error;
    }
    // The empty name is the directory itself.
    const std::u16string entryName = entry != nullptr ? item.GetName() : u"";
    return BackupUnlessZero(sink, ChunkType::EntryValue, EntryValueOf(directory, entryName.c_str()));
}

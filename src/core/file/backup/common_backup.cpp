#include "core/file/backup/common_backup.h"

#include <string_view>

#include <corvalux/core/catalog/errors.h>

#include "base/little_endian.h"
#include "base/or_empty.h"
#include "core/file/backup/cancellation.h"
#include "core/file/backup/chunk_formats.h"
#include "core/file/backup/chunk_output.h"

namespace Errors = Corvalux::Errors;

namespace {

Common::Error BackupPlainStream(i_file& file, ChunkOutput& chunk, BackupRestoreCallback* callback) {
    for (std::uint64_t total = 0;;) {
        if (Common::Error error = CheckCanceled(callback, Common::Here())) {
            return error;
        }
        std::unique_ptr<raw_data> piece;
        if (Common::Error error = chunk.Allocate(piece, kPieceSize)) {
            return error;
        }
        std::size_t size = 0;
        file.Read(piece->Payload(), kPieceSize, &size);
        if (file.HasError() || size == 0) {
            return file.TakeError();
        }
        if (Common::Error error = CheckCanceled(callback, Common::Here())) {
            return error;
        }
        if (Common::Error error = chunk.Write(std::move(piece), size)) {
            return error;
        }
        total += size;
        if (callback != nullptr) {
            callback->Progress(total);
        }
    }
}

Common::Error BackupData(i_file* file, const BackupOptions& options) {
    if (file == nullptr) {
        return Common::Success;
    }
    ChunkOutput chunk;
    if (Common::Error error = chunk.Open(*options.sink, ChunkType::Data)) {
        return error;
    }
    return BackupPlainStream(*file, chunk, options.callback);
}

std::uint32_t DosAttributesOf(i_dir::iterator& item, i_file* file) {
    const std::uint32_t attributes = item.GetDOSAttributes(file);
    if (attributes != kAttributeNotAvailable) {
        return attributes;
    }
    return item.GetType() >= EntryType::Directory ? kDosDirectoryBit : 0;
}

Common::Error BackupTimeStamps(BackupChunkSink& sink, i_dir::iterator& item) {
    const TimeStamps times{item.GetModificationTime(), item.GetSecondTimeStamp()};
    if (times.modification == 0 && times.second == 0) {
        return Common::Success;
    }
    return WriteValueChunk(sink, ChunkType::TimeStamps, times);
}

void AppendLinkText(Common::Bytes& payload, std::u16string_view text) {
    Common::Append(payload, static_cast<std::uint16_t>(text.size()));
    for (const char16_t unit : text) {
        Common::Append(payload, unit);
    }
    Common::Append(payload, u'\0');
}

Common::Error BackupItemHeader(BackupChunkSink& sink, i_dir::iterator& item) {
    ItemHeader header{0, item.GetType(), item.GetUnixOwner(), item.GetUnixGroup(), item.GetUnixMode()};
    Common::Bytes payload(sizeof header);
    switch (header.kind) {
    case EntryType::CharacterDevice:
    case EntryType::BlockDevice:
        Common::Append(payload, DeviceNumbers{item.GetDeviceMajor(), item.GetDeviceMinor()});
        break;
    case EntryType::SymLink:
        AppendLinkText(payload, Common::OrEmpty(item.GetSymLinkTarget()));
        break;
    case EntryType::Fifo:
    case EntryType::Socket:
        break;
    default:
        // Restore can tell a file from a directory without the header.
        if (header.mode == kAttributeNotAvailable) {
            return Common::Success;
        }
    }
    header.size = static_cast<std::uint32_t>(payload.size());
    Common::Store(payload.data(), header);
    return WriteChunk(sink, ChunkType::ItemHeader, payload);
}

}  // namespace

Common::Error CommonBackupFile(i_dir& directory, const file_identifier* entry, const BackupOptions& options) {
    const std::unique_ptr<i_dir::iterator> item = DescribeEntry(directory, entry);
    if (!item) {
        return directory.TakeError();
    }
    std::unique_ptr<ri_file> file;
    if (entry != nullptr && IsRegularFile(item->GetType()) && (options.flags & kBackupWithoutData) == 0) {
        file = directory.OpenRead(item.get(), true);
        if (!file) {
            return directory.TakeError();
        }
    }
    return CommonBackupFile(directory, *item, file.get(), options);
}

Common::Error CommonBackupFile(i_dir& directory, i_dir::iterator& item, i_file* file, const BackupOptions& options) {
    const Common::Error error = CommonBackupFile(file, &item, options);
    if (!error) {
        return Common::Success;
    }
    return Common::Error(
               Errors::BackupFailed.code, Errors::BackupFailed.Text(),
               {{"path", Common::OrEmpty(directory.GetFullPath())}, {"name", Common::OrEmpty(item.GetName())}},
               Common::Here("CommonBackupFile"))
        .WithCause(error);
}

Common::Error CommonBackupFile(i_file* file, i_dir::iterator* item, const BackupOptions& options) {
    if (item == nullptr) {
        return Errors::FileOpenFailed(Common::Here());
    }
    if (options.sink == nullptr) {
        return Errors::FileWriteFailed(Common::Here());
    }
    if ((options.flags & kBackupOnlyData) != 0) {
        return BackupData(file, options);
    }

    const std::uint32_t dosAttributes = DosAttributesOf(*item, file);
    if (Common::Error error = WriteValueChunk(*options.sink, ChunkType::DosAttributes, dosAttributes)) {
        return error;
    }
    if (Common::Error error = BackupData(file, options)) {
        return error;
    }
    if ((dosAttributes & kDosDirectoryBit) == 0) {
        if (Common::Error error = BackupTimeStamps(*options.sink, *item)) {
            return error;
        }
    }
    return BackupItemHeader(*options.sink, *item);
}

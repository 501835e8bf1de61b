/*
 * Copies chunk payloads into an open file, in pieces of at most kPieceSize bytes. A plain stream
 * is copied until its reader runs dry. A Windows stream is walked record by record: each record is
 * offered to the platform's handler and, if that does not support it, goes to a
 * WindowsStreamWriter, which tracks the file position across records. The writer's Finish has to
 * follow the last record, as only then is the file's size known. Cancellation is checked before
 * each read and write of a piece.
 */
#include "core/file/backup/restore_streams.h"

#include <algorithm>
#include <array>
#include <limits>

#include "core/file/backup/cancellation.h"

namespace RestoreHelpers {
namespace {

namespace Errors = Corvalux::Errors;

using Piece = std::array<std::uint8_t, kPieceSize>;

Common::Error WritePiece(ro_file& file, const Piece& piece, std::size_t size, BackupRestoreCallback* callback,
                         const Common::ErrorLocation& location) {
    if (Common::Error error = CheckCanceled(callback, location)) {
        return error;
    }
    file.Write(piece.data(), size);
    // Only bytes that were really written count as progress, so holes and skipped records add
    // nothing.
    if (!file.HasError() && callback != nullptr) {
        callback->Progress(size);
    }
    return file.TakeError();
}

// Turns records into writes at rising offsets. Its moves are relative, so offsets count from where
// the file stands when the writer is made. position_ never exceeds end_, and the two differ only
// after an empty region.
class WindowsStreamWriter {
public:
    WindowsStreamWriter(i_file& reader, ro_file& file, BackupRestoreCallback* callback)
        : reader_(reader), file_(file), callback_(callback) {}

    Common::Error RestoreRecord(const WindowsStreamHeader& header) {
        // Plain data is a region that starts at 0, so it is refused as corrupted once an earlier
        // region has ended beyond 0.
        if (header.nameSize == 0 && header.streamId == WindowsStreamHeader::kData) {
            return RestoreRegion(0, header.dataSize);
        }
        if (header.nameSize == 0 && header.streamId == WindowsStreamHeader::kSparseBlock) {
            return RestoreSparseBlock(header.dataSize);
        }
        // The name and the data both have to be read, or the next header would be read from the
        // middle of this record.
        const Common::Error error = Consume(header.nameSize, nullptr);
        return error ? error : Consume(header.dataSize, nullptr);
    }

    /// An empty region at the end gives the size of a file that ends in a hole.
    Common::Error Finish() {
        // With data up to 4096 and an empty region at 10000, this moves on by 5903 and writes one
        // zero at 9999, which makes the size 10000.
        if (end_ > position_) {
            const std::uint8_t zero = 0;
            file_.Move(static_cast<std::int64_t>(end_ - position_ - 1));
            file_.Write(&zero, sizeof zero);
        }
        return file_.TakeError();
    }

private:
    static constexpr const char* kOperation = "RestoreWindowsStream";
    static constexpr std::uint64_t kLargestOffset = std::numeric_limits<std::int64_t>::max();

    Common::Error RestoreSparseBlock(std::uint64_t dataSize) {
        std::uint64_t start = 0;
        // The data begins with the region's offset, which dataSize includes: 4104 means 4096 bytes
        // of content. A smaller size than the offset itself would wrap the subtraction below.
        if (dataSize < sizeof start) {
            return Errors::FileCorrupted(Common::Here(kOperation));
        }
        const Common::Error error = ReadValue(reader_, start);
        return error ? error : RestoreRegion(start, dataSize - sizeof start);
    }

    Common::Error RestoreRegion(std::uint64_t start, std::uint64_t length) {
        // Regions may not overlap or go backwards. The length is compared with what is left above
        // start, so that the sum below cannot overflow.
        if (start < end_ || start > kLargestOffset || length > kLargestOffset - start) {
            return Errors::FileCorrupted(Common::Here(kOperation));
        }
        // Set before the return for an empty region, because Finish takes the file's size from it.
        end_ = start + length;
        if (length == 0) {
            return Common::Success;
        }
        // Moving instead of writing leaves the hole: from 4096 to a region at 65536 it skips 61440
        // bytes.
        if (start > position_) {
            file_.Move(static_cast<std::int64_t>(start - position_));
        }
        // May run ahead of the copy, since a failed copy ends the walk and Finish is not called.
        position_ = end_;
        return Consume(length, &file_);
    }

    /// Reads exactly `length` bytes and, given a file, writes them to it.
    Common::Error Consume(std::uint64_t length, ro_file* file) {
        Common::Error error;
        while (!error && length > 0) {
            const std::size_t size = std::min<std::uint64_t>(length, piece_.size());
            length -= size;
            error = ReadPiece(size);
            if (!error && file != nullptr) {
                error = WritePiece(*file, piece_, size, callback_, Common::Here(kOperation));
            }
        }
        return error;
    }

    Common::Error ReadPiece(std::size_t size) {
        if (Common::Error error = CheckCanceled(callback_, Common::Here(kOperation))) {
            return error;
        }
        reader_.Read(piece_.data(), size);
        return reader_.TakeError();
    }

    i_file& reader_;
    ro_file& file_;
    BackupRestoreCallback* const callback_;
    /// How far the file is written, and where the last region ends.
    std::uint64_t position_ = 0;
    std::uint64_t end_ = 0;
    Piece piece_;
};

}  // namespace

Common::Error RestorePlainStream(i_file& reader, ro_file& file, BackupRestoreCallback* callback) {
    Piece piece;
    for (;;) {
        if (Common::Error error = CheckCanceled(callback, Common::Here())) {
            return error;
        }
        std::size_t size = 0;
        reader.Read(piece.data(), piece.size(), &size);
        // No bytes and no error is the end of the data, and TakeError then returns success.
        if (reader.HasError() || size == 0) {
            return reader.TakeError();
        }
        if (Common::Error error = WritePiece(file, piece, size, callback, Common::Here())) {
            return error;
        }
    }
}

Common::Error RestoreWindowsStream(const WindowsRecordHandler& offer, i_file& reader, ro_file& file,
                                   BackupRestoreCallback* callback) {
    WindowsStreamWriter writer(reader, file, callback);
    const auto restoreRecord = [&](const WindowsStreamHeader& header) {
        const Common::Error offered = offer(header);
        // Only "not supported" passes the record on. Success means that the handler has read it,
        // and another error ends the walk.
        return offered.Code() == Errors::OperationNotSupported.code ? writer.RestoreRecord(header) : offered;
    };
    const Common::Error error = ForEachRecord<WindowsStreamHeader>(reader, Common::Here(), restoreRecord);
    return error ? error : writer.Finish();
}

}  // namespace RestoreHelpers

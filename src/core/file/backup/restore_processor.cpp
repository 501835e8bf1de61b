/*
 * Rebuilds one file system entry from a stream of chunks. Control runs from DoRestore through
 * ProcessAllChunks to ProcessChunk, where a chunk creates the entry in target_, writes its data,
 * or leaves a value in dosAttributes_, times_, header_ or entryValue_. These values are applied
 * only once the stream has ended, so they may come before or after the data. Keep is the last
 * step: a return before it leaves the entry unkept, and target_ then removes it on destruction
 * unless it is a directory.
 */
#include "core/file/backup/restore_processor.h"

#include <optional>
#include <string>

#include <corvalux/base/safe_assert.h>
#include <corvalux/core/catalog/errors.h>

#include "base/little_endian.h"
#include "core/file/backup/cancellation.h"
#include "core/file/backup/restore_streams.h"

namespace RestoreHelpers {
namespace {

namespace Errors = Corvalux::Errors;
using Answer = BackupRestoreCallback::Answer;

/// The text that follows the length field, up to its NUL; nothing if it has none.
std::optional<std::u16string> ParseLinkText(Common::ByteView extra) {
    std::u16string text;
    // Starts past the length field, whose value is not used: the NUL alone ends the text. Six
    // bytes with a length, 'a' and a NUL give "a"; with only five, the unit at 4 does not fit, the
    // loop ends and CreateItem reports a corrupted file.
    for (std::size_t at = sizeof(std::uint16_t); at + sizeof(char16_t) <= extra.size(); at += sizeof(char16_t)) {
        const auto unit = Common::Load<char16_t>(&extra[at]);
        if (unit == u'\0') {
            return text;
        }
        text += unit;
    }
    return std::nullopt;
}

}  // namespace

Common::Error CommonRestoreChunkProcessor::DoRestore(const RestoreOptions& options) {
    if (options.source == nullptr) {
        return Errors::FileReadFailed(Common::Here());
    }
    // Opens the place, which has to succeed before a chunk may create anything.
    if (Common::Error error = target_.CheckName()) {
        return error;
    }
    if (Common::Error error = ProcessAllChunks(options)) {
        return error;
    }
    // Waits for the last chunk, because writing data would move the modification time again.
    if (Common::Error error = ApplyAttributes(options.callback)) {
        return error;
    }
    // Zero stands for a stream without this chunk as well as for a chunk that holds zero; either
    // way nothing is set.
    if (entryValue_ != 0) {
        target_.SetEntryValue(entryValue_);
    }
    if (Common::Error error = FinishEntry()) {
        return error;
    }
    return target_.Keep();
}

Common::Error CommonRestoreChunkProcessor::ProcessAllChunks(const RestoreOptions& options) {
    for (;;) {
        if (Common::Error error = CheckCanceled(options.callback, Common::Here("DoRestore"))) {
            return error;
        }
        ChunkType type{};
        const std::unique_ptr<i_file> reader = options.source->NextChunk(&type);
        if (!reader) {
            // The stream has ended. If no chunk has settled the kind, the result is an empty
            // regular file.
            return CreateFileIfUndecided();
        }
        if (Common::Error error = reader->HasError() ? reader->TakeError() : ProcessChunk(type, *reader, options)) {
            return error;
        }
    }
}

Common::Error CommonRestoreChunkProcessor::ProcessChunk(ChunkType type, i_file& reader, const RestoreOptions& options) {
    switch (type) {
    case ChunkType::DosAttributes:
        return ProcessDosAttributes(reader);
    case ChunkType::WindowsStream:
    case ChunkType::Data:
        return ProcessData(type, reader, options.callback);
    case ChunkType::Supplement:
        // Accepted, with its payload unread, only if an earlier chunk has created the entry.
        return target_.IsCreated() ? Common::Success : Errors::OperationNotSupported(Common::Here());
    case ChunkType::TimeStamps:
        return (options.flags & kRestoreWithoutTimes) != 0 ? Common::Success : ReadValue(reader, times_);
    case ChunkType::ItemHeader:
        return ProcessItemHeader(reader);
    case ChunkType::EntryValue:
        return ReadValue(reader, entryValue_);
    default:
        return Common::Success;
    }
}

Common::Error CommonRestoreChunkProcessor::ProcessWinntStream(const WindowsStreamHeader& /*header*/, i_file& /*reader*/,
                                                              ro_file& /*file*/) {
    // Declines without touching the reader, so that RestoreWindowsStream handles the record
    // itself.
    return Errors::OperationNotSupported(Common::Here());
}

Common::Error CommonRestoreChunkProcessor::ProcessDosAttributes(i_file& reader) {
    if (Common::Error error = ReadValue(reader, dosAttributes_)) {
        return error;
    }
    // A clear directory bit settles nothing, since an item header may still name a device, a link
    // or another kind.
    return (dosAttributes_ & kDosDirectoryBit) != 0 ? target_.CreateDirectory() : Common::Success;
}

Common::Error CommonRestoreChunkProcessor::ProcessData(ChunkType type, i_file& reader,
                                                       BackupRestoreCallback* callback) {
    if (Common::Error error = CreateFileIfUndecided()) {
        return error;
    }
    ro_file* file = target_.File();
    // An entry that is no regular file has no open file; its data is passed over without an error.
    if (file == nullptr) {
        return Common::Success;
    }
    const auto offer = [&](const WindowsStreamHeader& header) { return ProcessWinntStream(header, reader, *file); };
    if (Common::Error error = type == ChunkType::Data ? RestorePlainStream(reader, *file, callback)
                                                      : RestoreWindowsStream(offer, reader, *file, callback)) {
        return error;
    }
    // Flushed before the error is taken, so that a write that fails only now still fails this
    // chunk.
    file->Flush();
    return file->TakeError();
}

Common::Error CommonRestoreChunkProcessor::ProcessItemHeader(i_file& reader) {
    if (Common::Error error = ReadValue(reader, header_)) {
        return error;
    }
    // The stream chose this size: check it before allocating.
    if (header_.size > ItemHeader::kMaxSize) {
        return Errors::FileCorrupted(Common::Here("ProcessChunk"));
    }
    Common::Bytes extra;
    // The size counts the fixed part too: 6 bytes more than that part means 6 bytes of extra. A
    // size at or below it leaves extra empty, and the subtraction cannot wrap.
    if (header_.size > sizeof header_) {
        extra.resize(header_.size - sizeof header_);
        reader.Read(extra.data(), extra.size());
    }
    // A failed read returns here, before an entry is created from a partly filled extra.
    return reader.HasError() ? reader.TakeError() : CreateItem(extra);
}

Common::Error CommonRestoreChunkProcessor::CreateItem(Common::ByteView extra) {
    switch (header_.kind) {
    case EntryType::File:
    case EntryType::ForeignFile:
        return target_.CreateFile();
    case EntryType::CharacterDevice:
    case EntryType::BlockDevice:
        if (extra.size() < sizeof(DeviceNumbers)) {
            return Errors::FileCorrupted(Common::Here("ProcessChunk"));
        }
        return target_.CreateNode(header_.kind, Common::Load<DeviceNumbers>(extra.data()));
    case EntryType::Fifo:
    case EntryType::Socket:
        return target_.CreateNode(header_.kind, {});
    case EntryType::SymLink:
        if (const std::optional<std::u16string> text = ParseLinkText(extra)) {
            return target_.CreateSymLink(*text);
        }
        return Errors::FileCorrupted(Common::Here("ProcessChunk"));
    case EntryType::Directory:
        return target_.CreateDirectory();
    }
    // The kind comes straight from the stream, so it can hold a value that no case names. Such an
    // entry is treated like one of unknown kind.
    Common::SafeAssert("!\"What type is it? You shall create this item.\"");
    return CreateFileIfUndecided();
}

Common::Error CommonRestoreChunkProcessor::CreateFileIfUndecided() {
    // The check comes first because CreateFile on an entry of another kind, such as a directory,
    // would report a corrupted file.
    return target_.IsCreated() ? Common::Success : target_.CreateFile();
}

// Keeps the first error and puts only that one to the callback. A failure with the DOS attributes
// skips the times, but the rights are still attempted.
Common::Error CommonRestoreChunkProcessor::ApplyAttributes(BackupRestoreCallback* callback) {
    Common::Error error;
    if (dosAttributes_ != kAttributeNotAvailable) {
        error = target_.SetDosAttributes(dosAttributes_);
    }
    if (!error && (times_.modification != 0 || times_.second != 0)) {
        error = target_.SetTimes(times_);
    }
    // Even after a failure, since the answer may be to keep the entry.
    if (header_.size < sizeof header_) {
        target_.SetDefaultRights();
    } else if (Common::Error rightsError = target_.SetRights(header_); !error) {
        error = std::move(rightsError);
    }
    if (!error) {
        return Common::Success;
    }
    const Answer answer = Ask4SecurityWriting(error, callback);
    if (answer == Answer::Retry) {
        SAFE_ASSERT(false);
    }
    // Ignore alone turns the failure into success, and the restore goes on to Keep.
    return answer == Answer::Ignore ? Common::Success : error;
}

Answer CommonRestoreChunkProcessor::Ask4SecurityWriting(const Common::Error& cause, BackupRestoreCallback* callback) {
    // With nobody to ask, a failure to set attributes, times or rights does not fail the restore.
    if (callback == nullptr) {
        return Answer::Ignore;
    }
    return callback->Ask(Errors::RestoreSecurityFailed(Common::Here()).WithCause(cause), target_.FullPath().c_str());
}

}  // namespace RestoreHelpers

#pragma once

#include <cstdint>

#include <corvalux/base/bytes.h>
#include <corvalux/core/file/backup.h>

#include "core/file/backup/chunk_formats.h"
#include "core/file/backup/restore_target.h"

namespace RestoreHelpers {

class RestoreChunkProcessor {
public:
    virtual ~RestoreChunkProcessor() = default;

    virtual Common::Error ProcessChunk(ChunkType type, i_file& reader, const RestoreOptions& options) = 0;

    /// Restores the entry from all the chunks of the source. Called once.
    virtual Common::Error DoRestore(const RestoreOptions& options) = 0;

    /// A platform's WindowsRecordHandler.
    virtual Common::Error ProcessWinntStream(const WindowsStreamHeader& header, i_file& reader, ro_file& file) = 0;
};

/// Restores one entry from the chunks that every platform has. The entry is created by the first chunk that shows its
/// kind; its times, owner and mode are applied after the last. After a failure it goes with the processor.
class CommonRestoreChunkProcessor : public RestoreChunkProcessor {
public:
    /// `place` is where the entry goes: `name` in `directory`.
    CommonRestoreChunkProcessor(rio_dir& directory, const char16_t* name, std::unique_ptr<RestorePlace> place)
        : target_(directory, name, std::move(place)) {}

    Common::Error ProcessChunk(ChunkType type, i_file& reader, const RestoreOptions& options) override;
    Common::Error DoRestore(const RestoreOptions& options) override;
    Common::Error ProcessWinntStream(const WindowsStreamHeader& header, i_file& reader, ro_file& file) override;

protected:
    /// The last step, for what a platform can apply only after the owner and the mode.
    virtual Common::Error FinishEntry() { return Common::Success; }

    const RestoreTarget& Target() const { return target_; }

private:
    Common::Error ProcessAllChunks(const RestoreOptions& options);
    Common::Error ProcessDosAttributes(i_file& reader);
    Common::Error ProcessData(ChunkType type, i_file& reader, BackupRestoreCallback* callback);
    Common::Error ProcessItemHeader(i_file& reader);
    /// `extra` is what follows the fixed part of the item header.
    Common::Error CreateItem(Common::ByteView extra);
    /// An entry of which the stream says nothing else is a regular file.
    Common::Error CreateFileIfUndecided();

    Common::Error ApplyAttributes(BackupRestoreCallback* callback);
    BackupRestoreCallback::Answer Ask4SecurityWriting(const Common::Error& cause, BackupRestoreCallback* callback);

    TimeStamps times_;
    std::uint32_t dosAttributes_ = kAttributeNotAvailable;
    std::uint32_t entryValue_ = 0;
    ItemHeader header_;
    RestoreTarget target_;
};

}  // namespace RestoreHelpers

#pragma once

#include <memory>

#include <corvalux/base/bytes.h>
#include <corvalux/core/file/backup.h>

/// One chunk on its way into the caller's sink; it ends with this object. Errors are taken out of the sink and the
/// writer, and returned.
class ChunkOutput {
public:
    /// Must succeed before anything else is called.
    Common::Error Open(BackupChunkSink& sink, ChunkType type);

    Common::Error Allocate(std::unique_ptr<raw_data>& buffer, std::uint64_t size);

    /// Appends the first `size` bytes of the buffer.
    Common::Error Write(std::unique_ptr<raw_data> buffer, std::uint64_t size);

private:
    std::unique_ptr<BackupChunkWriter> writer_;
};

/// Writes a whole chunk in one piece.
Common::Error WriteChunk(BackupChunkSink& sink, ChunkType type, Common::ByteView payload);

template <typename Value>
Common::Error WriteValueChunk(BackupChunkSink& sink, ChunkType type, const Value& value) {
    return WriteChunk(sink, type, {reinterpret_cast<const std::uint8_t*>(&value), sizeof value});
}

#include "core/file/backup/chunk_output.h"

#include <algorithm>

#include <corvalux/core/catalog/errors.h>

namespace Errors = Corvalux::Errors;

Common::Error ChunkOutput::Open(BackupChunkSink& sink, ChunkType type) {
    writer_ = sink.CreateChunk(type);
    if (writer_) {
        return Common::Success;
    }
    // A sink that gives no reason has failed all the same.
    return sink.HasError() ? sink.TakeError() : Errors::FileWriteFailed(Common::Here("CreateChunk"));
}

Common::Error ChunkOutput::Allocate(std::unique_ptr<raw_data>& buffer, std::uint64_t size) {
    buffer = writer_->Allocate(size);
    return buffer ? Common::Success : Errors::NotEnoughMemory(Common::Here());
}

Common::Error ChunkOutput::Write(std::unique_ptr<raw_data> buffer, std::uint64_t size) {
    buffer->size = size;
    writer_->Write(buffer);
    return writer_->TakeError();
}

Common::Error WriteChunk(BackupChunkSink& sink, ChunkType type, Common::ByteView payload) {
    ChunkOutput chunk;
    if (Common::Error error = chunk.Open(sink, type)) {
        return error;
    }
    std::unique_ptr<raw_data> buffer;
    if (Common::Error error = chunk.Allocate(buffer, payload.size())) {
        return error;
    }
    std::copy(payload.begin(), payload.end(), buffer->Payload());
    return chunk.Write(std::move(buffer), payload.size());
}

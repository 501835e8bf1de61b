#include "chunk_store.h"

#include <corvalux/core/file/memory_file.h>

namespace Testing {
namespace {

class PayloadWriter final : public BackupChunkWriter {
public:
    explicit PayloadWriter(std::string& payload) : payload_(payload) {}

    /// Leaves room before the payload, as a sink that frames its chunks would.
    std::unique_ptr<raw_data> Allocate(std::uint64_t size) override {
        constexpr std::uint64_t kFrame = 3;
        auto buffer = std::make_unique<raw_data>(kFrame + size);
        buffer->offset = kFrame;
        buffer->size = size;
        return buffer;
    }

    void Write(std::unique_ptr<raw_data>& buffer) override {
        const std::unique_ptr<raw_data> kept = std::move(buffer);
        payload_.append(reinterpret_cast<const char*>(kept->Payload()), kept->size);
    }

private:
    std::string& payload_;
};

}  // namespace

Common::Error ChunkStore::Backup(rio_dir& dir, const char16_t* name, std::uint32_t flags) {
    const auto id = name != nullptr ? dir.GetIterator(name)->GetIdentifier() : nullptr;
    BackupRequest request{{}, {this, callback, flags}, id.get()};
    dir.IOCTL(&request);
    return dir.TakeError();
}

Common::Error ChunkStore::Restore(rio_dir& dir, const char16_t* name, std::uint32_t flags) {
    next_ = 0;
    RestoreRequest request{{}, {this, callback, flags}, name};
    dir.IOCTL(&request);
    return dir.TakeError();
}

std::unique_ptr<BackupChunkWriter> ChunkStore::CreateChunk(ChunkType type) {
    chunks.push_back({type, {}});
    auto writer = std::make_unique<PayloadWriter>(chunks.back().payload);
    writer->SetError(onChunk(type));
    return writer;
}

std::unique_ptr<i_file> ChunkStore::NextChunk(ChunkType* type) {
    if (next_ == chunks.size()) {
        return nullptr;
    }
    const Chunk& chunk = chunks[next_++];
    *type = chunk.type;
    auto reader = Common::MemoryFile::Create();
    reader->Write(chunk.payload.data(), chunk.payload.size());
    reader->Reset();
    reader->SetError(onChunk(chunk.type));
    return reader;
}

std::string LittleEndian(std::uint64_t value, int bytes) {
    std::string text;
    for (; bytes > 0; --bytes, value >>= 8) {
        text += static_cast<char>(value);
    }
    return text;
}

Chunk ItemChunk(EntryType kind, std::uint32_t owner, std::uint32_t group, std::uint32_t mode,
                const std::string& extra) {
    return {ChunkType::ItemHeader, LittleEndian(20 + extra.size(), 4) +
                                       LittleEndian(static_cast<std::uint32_t>(kind), 4) + LittleEndian(owner, 4) +
                                       LittleEndian(group, 4) + LittleEndian(mode, 4) + extra};
}

std::string StreamHeader(std::uint32_t id, std::uint64_t dataSize, std::uint32_t nameSize) {
    return LittleEndian(id, 8) + LittleEndian(dataSize, 8) + LittleEndian(nameSize, 4);
}

std::string XattrRecord(const std::string& name, const std::string& value) {
    return LittleEndian(name.size() + 1, 2) + LittleEndian(value.size(), 8) + name + '\0' + value;
}

}  // namespace Testing

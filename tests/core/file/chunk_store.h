#pragma once

#include <functional>
#include <string>
#include <vector>

#include <corvalux/core/file/backup.h>
#include <corvalux/core/file/dir.h>

namespace Testing {

struct Chunk {
    ChunkType type;
    std::string payload;
};
using Chunks = std::vector<Chunk>;

/// Keeps the chunks of a backup, and hands chunks to a restore.
class ChunkStore final : public BackupChunkSink, public RestoreChunkSource {
public:
    explicit ChunkStore(Chunks initial = {}) : chunks(std::move(initial)) {}

    /// Backs up an entry into this store; a null name is the directory itself.
    Common::Error Backup(rio_dir& dir, const char16_t* name, std::uint32_t flags = 0);
    Common::Error Restore(rio_dir& dir, const char16_t* name, std::uint32_t flags = 0);

    std::unique_ptr<BackupChunkWriter> CreateChunk(ChunkType type) override;
    std::unique_ptr<i_file> NextChunk(ChunkType* type) override;

    Chunks chunks;
    BackupRestoreCallback* callback = nullptr;
    /// Runs as each chunk begins. An error that it returns is held by that chunk's writer or reader.
    std::function<Common::Error(ChunkType)> onChunk = [](ChunkType) { return Common::Error(); };

private:
    std::size_t next_ = 0;
};

/// Notes what it is told, and cancels once it has seen `cancelAfter` reports of progress.
struct RecordingCallback final : BackupRestoreCallback {
    void Progress(std::uint64_t bytes) override { progress.push_back(bytes); }
    bool IsCanceled() override { return progress.size() >= cancelAfter; }
    Answer Ask(const Common::Error& error, const char16_t* path) override {
        question = error;
        questionPath = path;
        return answer;
    }

    std::size_t cancelAfter = SIZE_MAX;
    Answer answer = Answer::Fail;
    std::vector<std::uint64_t> progress;
    Common::Error question;
    std::u16string questionPath;
};

/// A number as it stands in a payload.
std::string LittleEndian(std::uint64_t value, int bytes);

/// An item header with a correct size.
Chunk ItemChunk(EntryType kind, std::uint32_t owner, std::uint32_t group, std::uint32_t mode,
                const std::string& extra = {});

/// The header of a record in a ChunkType::WindowsStream.
std::string StreamHeader(std::uint32_t id, std::uint64_t dataSize, std::uint32_t nameSize = 0);

std::string XattrRecord(const std::string& name, const std::string& value);

}  // namespace Testing

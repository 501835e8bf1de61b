#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "chunk_store.h"
#include "local_dir_fixture.h"

// A sanitizer brings its own allocator, of which mallinfo2 knows nothing.
extern "C" [[gnu::weak]] std::size_t __sanitizer_get_current_allocated_bytes();

namespace Testing {
namespace {

constexpr std::size_t kFileSize = 8 << 20;
constexpr std::size_t kAllowedGrowth = kFileSize / 32;

std::size_t HeapInUse() {
    if (__sanitizer_get_current_allocated_bytes != nullptr) {
        return __sanitizer_get_current_allocated_bytes();
    }
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

/// Counts the bytes that pass, and looks at the heap each time that some do.
struct Meter {
    void Pass(std::size_t count) {
        bytes += count;
        peak = std::max(peak, HeapInUse());
    }

    std::size_t bytes = 0;
    const std::size_t start = HeapInUse();
    std::size_t peak = start;
};

class DiscardingSink final : public BackupChunkSink {
public:
    explicit DiscardingSink(Meter& meter) : meter_(meter) {}

    std::unique_ptr<BackupChunkWriter> CreateChunk(ChunkType /*type*/) override {
        return std::make_unique<Writer>(meter_);
    }

private:
    struct Writer final : BackupChunkWriter {
        explicit Writer(Meter& counter) : meter(counter) {}
        void Write(std::unique_ptr<raw_data>& buffer) override { meter.Pass(buffer->size); }

        Meter& meter;
    };

    Meter& meter_;
};

/// One chunk: `head`, then kFileSize bytes that are made up as they are read.
class GeneratedSource final : public RestoreChunkSource {
public:
    GeneratedSource(Chunk head, Meter& meter) : type_(head.type), reader_(new Reader(std::move(head.payload), meter)) {}

    std::unique_ptr<i_file> NextChunk(ChunkType* type) override {
        *type = type_;
        return std::move(reader_);
    }

private:
    struct Reader final : i_file {
        Reader(std::string start, Meter& counter) : head(std::move(start)), meter(counter) {}

        void Read(void* buffer, std::size_t count, std::size_t* done) override {
            *done = std::min(count, head.size() + kFileSize - meter.bytes);
            std::memset(buffer, 'd', *done);
            head.copy(static_cast<char*>(buffer), *done, std::min(meter.bytes, head.size()));
            meter.Pass(*done);
        }

        const std::string head;
        Meter& meter;
    };

    const ChunkType type_;
    std::unique_ptr<i_file> reader_;
};

using LargeFile = LocalDirTest;

TEST_F(LargeFile, IsBackedUpInLittleMemory) {
    dir->Create(u"file", false)->Truncate(kFileSize);
    const auto id = dir->GetIterator(u"file")->GetIdentifier();

    Meter meter;
    DiscardingSink sink(meter);
    BackupRequest request{{}, {&sink}, id.get()};
    dir->IOCTL(&request);
    ASSERT_OK(dir->GetError());
    EXPECT_GT(meter.bytes, kFileSize);
    EXPECT_GT(meter.peak, meter.start) << "the meter does not even see the piece that is handed over";
    EXPECT_LT(meter.peak - meter.start, kAllowedGrowth);
}

TEST_F(LargeFile, IsRestoredInLittleMemoryFromEitherKindOfChunk) {
    for (const Chunk& head : Chunks{{ChunkType::Data, ""}, {ChunkType::WindowsStream, StreamHeader(1, kFileSize)}}) {
        Meter meter;
        GeneratedSource source(head, meter);
        RestoreRequest request{{}, {&source}, u"file"};
        dir->IOCTL(&request);
        ASSERT_OK(dir->GetError());
        EXPECT_EQ(std::filesystem::file_size(temp / "file"), kFileSize);
        EXPECT_LT(meter.peak - meter.start, kAllowedGrowth);
    }
}

}  // namespace
}  // namespace Testing

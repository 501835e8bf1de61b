/*
 * Keeps a file's contents in a growable byte buffer, with one position that reads, writes and
 * moves share. Moves are not checked; Read and Write test the position when they use it, transfer
 * what fits and report the count in `done`.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include <corvalux/base/bytes.h>
#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/file/memory_file.h>

namespace Common {
namespace {

namespace Errors = Corvalux::Errors;

class MemoryFileImpl final : public MemoryFile {
public:
    void Read(void* buffer, std::size_t count, std::size_t* done) override {
        *done = 0;
        // At or past the end, nothing is read and no error is set. The check also keeps the
        // subtraction below from wrapping.
        if (HasError() || count == 0 || position_ >= contents_.size()) {
            return;
        }
        *done = std::min(count, contents_.size() - position_);
        std::memcpy(buffer, contents_.data() + position_, *done);
        position_ += *done;
    }

    void Write(const void* buffer, std::size_t count, std::size_t* done) override {
        *done = 0;
        if (HasError() || count == 0 || position_ >= kMaxSize) {
            return;
        }
        // A write that would cross kMaxSize is cut short without an error; only `done` shows it.
        count = std::min(count, kMaxSize - position_);
        // With 10 bytes and the position at 8, writing 5 grows the contents to 13, while writing 2
        // leaves the size alone.
        if (position_ + count > contents_.size() && !Resize(position_ + count, Here())) {
            return;
        }
        std::memcpy(contents_.data() + position_, buffer, count);
        position_ += count;
        *done = count;
    }

    void Truncate(std::int64_t length) override {
        if (HasError()) {
            return;
        }
        // A negative length becomes a huge unsigned one, -1 becoming 2^64 - 1, so one comparison
        // rejects it too.
        const auto size = static_cast<std::uint64_t>(length);
        if (size > kMaxSize) {
            SetError(Errors::FileWriteFailed(Here()));
            return;
        }
        // The position stays put, and may then lie past the new end.
        Resize(size, Here());
    }

    std::int64_t SetPosition(std::int64_t position) override { return MoveFrom(0, position); }
    std::int64_t Move(std::int64_t delta) override { return MoveFrom(position_, delta); }
    std::int64_t SeekEnd(std::int64_t delta) override { return MoveFrom(contents_.size(), delta); }

    std::uint64_t GetSize() override { return contents_.size(); }
    const void* GetData() const override { return contents_.empty() ? nullptr : contents_.data(); }

private:
    std::int64_t MoveFrom(std::uint64_t origin, std::int64_t delta) {
        // Unsigned wrapping makes negative deltas work: from 10 by -3 gives 7, and from 0 by -1
        // gives 2^64 - 1, returned as -1.
        position_ = origin + static_cast<std::uint64_t>(delta);
        return static_cast<std::int64_t>(position_);
    }

    bool Resize(std::size_t size, const ErrorLocation& location) {
        try {
            contents_.resize(size);
            return true;
        } catch (const std::bad_alloc&) {
            SetError(Errors::NotEnoughMemory(location));
            return false;
        }
    }

    Bytes contents_;
    // Unsigned, so that no move overflows and a negative position lies beyond every limit.
    std::uint64_t position_ = 0;
};

}  // namespace

std::unique_ptr<MemoryFile> MemoryFile::Create() {
    return std::make_unique<MemoryFileImpl>();
}

}  // namespace Common

#include "ipc/transport/output_queue.h"

#include <algorithm>
#include <array>

#include "ipc/transport/buffer_pool.h"

namespace Corvalux::Libevent {

namespace {

/// What one TLS record holds.
constexpr std::uint32_t kBlockSize = 16 * 1024;
constexpr std::size_t kMaxChunksPerWrite = 64;

Imp::BufferRef CopyOf(const Imp::BufferRef& buffer) {
    Imp::BufferRef copy = AllocateBuffer(buffer.size);
    copy.Append(buffer.View());
    return copy;
}

}  // namespace

void OutputQueue::Append(std::span<const Imp::BufferRef> buffers, bool borrowed) {
    for (const Imp::BufferRef& buffer : buffers) {
        if (buffer.size <= kBlockSize) {
            Gather(buffer.View());
        } else {
            chunks_.push_back(borrowed ? CopyOf(buffer) : buffer);
            endsInBlock_ = false;
            size_ += buffer.size;
        }
    }
}

void OutputQueue::Gather(Common::ByteView bytes) {
    for (std::size_t copied = 0; copied < bytes.size();) {
        if (!endsInBlock_ || chunks_.back().size == kBlockSize) {
            chunks_.push_back(AllocateBuffer(kBlockSize));
            endsInBlock_ = true;
        }
        Imp::BufferRef& block = chunks_.back();
        const std::size_t count = std::min<std::size_t>(bytes.size() - copied, kBlockSize - block.size);
        block.Append(bytes.subspan(copied, count));
        size_ += count;
        copied += count;
    }
}

Common::Error OutputQueue::WriteTo(Stream& stream) {
    while (!IsEmpty()) {
        std::array<iovec, kMaxChunksPerWrite> pieces;
        const std::size_t count = std::min(pieces.size(), chunks_.size() - writtenChunks_);
        std::size_t offered = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const Imp::BufferRef& chunk = chunks_[writtenChunks_ + i];
            const std::size_t skipped = i == 0 ? writtenBytes_ : 0;
            pieces[i] = {chunk.data.get() + skipped, chunk.size - skipped};
            offered += pieces[i].iov_len;
        }
        const Transfer transfer = stream.Write({pieces.data(), count});
        Consume(transfer.bytes);
        if (transfer.bytes < offered) {
            return transfer.error;
        }
    }
    return Common::Success;
}

void OutputQueue::Consume(std::size_t bytes) {
    size_ -= bytes;
    if (IsEmpty()) {
        Clear();
        return;
    }
    writtenBytes_ += bytes;
    while (writtenBytes_ >= chunks_[writtenChunks_].size) {
        writtenBytes_ -= chunks_[writtenChunks_].size;
        chunks_[writtenChunks_++] = {};
    }
    // Moving the rest up only now and then keeps the cost for each chunk constant.
    if (writtenChunks_ > chunks_.size() / 2) {
        chunks_.erase(chunks_.begin(), chunks_.begin() + static_cast<std::ptrdiff_t>(writtenChunks_));
        writtenChunks_ = 0;
    }
}

void OutputQueue::Clear() {
    *this = OutputQueue();
}

}  // namespace Corvalux::Libevent

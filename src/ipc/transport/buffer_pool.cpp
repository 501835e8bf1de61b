/*
 * Lends out large buffers from a process-wide pool and takes them back through the deleter of
 * their shared pointer, on whichever thread drops the last reference. Requests below the smallest
 * pooled size, or above what the pool may keep in total, bypass it.
 */
#include "ipc/transport/buffer_pool.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <corvalux/base/mutex.h>

#include "base/immortal.h"

namespace Corvalux::Libevent {

namespace {

constexpr std::size_t kSmallestPooled = 64 * 1024;
constexpr std::size_t kMaxKeptBlocks = 16;
constexpr std::size_t kMaxKeptBytes = 16 * 1024 * 1024;

struct Block {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

class Pool {
public:
    // With the room reserved, Keep cannot throw.
    Pool() { kept_.reserve(kMaxKeptBlocks); }

    /// The most recently used block that is not wastefully large, or else a new one, none of whose pages is touched.
    Block Take(std::size_t size) {
        const Common::MutexLock lock(mutex_);
        const auto fit = std::find_if(kept_.begin(), kept_.end(), [size](const Block& block) {
            // For a request of 100 KiB a block of 150 KiB fits, while one of 250 KiB is left for
            // larger requests.
            return size <= block.size && block.size <= 2 * size;
        });
        if (fit == kept_.end()) {
            return {std::make_unique_for_overwrite<std::uint8_t[]>(size), size};
        }
        Block block = std::move(*fit);
        kept_.erase(fit);
        keptBytes_ -= block.size;
        return block;
    }

    void Keep(Block block) {
        const Common::MutexLock lock(mutex_);
        // Drops the oldest blocks until the new one fits. No block exceeds kMaxKeptBytes, because
        // AllocateBuffer sends such requests elsewhere, so the loop ends at the latest with an
        // empty list.
        while (kept_.size() == kMaxKeptBlocks || keptBytes_ + block.size > kMaxKeptBytes) {
            keptBytes_ -= kept_.back().size;
            kept_.pop_back();
        }
        keptBytes_ += block.size;
        kept_.insert(kept_.begin(), std::move(block));
    }

private:
    Common::Mutex mutex_;
    /// Newest first.
    std::vector<Block> kept_ GUARDED_BY(mutex_);
    std::size_t keptBytes_ GUARDED_BY(mutex_) = 0;
};

Pool& ThePool() {
    static Common::Immortal<Pool> pool;
    return *pool;
}

}  // namespace

Imp::BufferRef AllocateBuffer(std::uint32_t capacity) {
    if (capacity < kSmallestPooled || capacity > kMaxKeptBytes) {
        return Imp::BufferRef::Allocate(capacity);
    }
    Block block = ThePool().Take(capacity);
    // The deleter remembers the block's real size, which may exceed `capacity`; otherwise the
    // pool's byte count would drift.
    const auto keep = [size = block.size](std::uint8_t* bytes) {
        ThePool().Keep({std::unique_ptr<std::uint8_t[]>(bytes), size});
    };
    // If the shared pointer cannot be built, its constructor calls the deleter, so the released
    // block is not lost.
    return {std::shared_ptr<std::uint8_t[]>(block.bytes.release(), keep), 0, capacity};
}

}  // namespace Corvalux::Libevent

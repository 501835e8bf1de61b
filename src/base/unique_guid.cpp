#include "base/unique_guid.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#include <corvalux/base/random.h>

namespace Common {
namespace {

/// Counts the forks, so that a thread sees when its generator was copied from the parent.
std::atomic<std::uint64_t> forks{0};

void CountFork() {
    forks.fetch_add(1, std::memory_order_relaxed);
}

const bool kForksCounted = pthread_atfork(nullptr, nullptr, CountFork) == 0;

/// xoshiro256**: 256 bits of state, so that generators seeded at random never run into each other's sequences.
class Generator {
public:
    std::uint64_t Next() {
        const std::uint64_t result = std::rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = std::rotl(state_[3], 45);
        return result;
    }

    /// Seeds it unless it was seeded in this process.
    void EnsureSeeded() {
        const std::uint64_t now = forks.load(std::memory_order_relaxed);
        if (seeded_ && seededAfter_ == now && kForksCounted) {
            return;
        }
        // An all-zero state would give nothing but zeros.
        do {
            GetRandomBytes(reinterpret_cast<std::uint8_t*>(state_.data()), sizeof state_);
        } while (state_ == std::array<std::uint64_t, 4>{});
        seeded_ = true;
        seededAfter_ = now;
    }

private:
    std::array<std::uint64_t, 4> state_{};
    std::uint64_t seededAfter_ = 0;
    bool seeded_ = false;
};

// A library's thread-local otherwise costs a call for each access, of which a GUID made several. The generator is
// small enough for the room that the C library keeps for the thread-locals of modules loaded later.
thread_local Generator generator [[gnu::tls_model("initial-exec")]];

}  // namespace

Guid NewUniqueGuid() {
    generator.EnsureSeeded();
    // Version 4, and the variant of RFC 4122, as Guid::New gives: the top four bits of Data3, the last two bytes of
    // the first word, and the top two of Data4[0], the first byte of the second.
    constexpr std::uint64_t kVersionMask = std::uint64_t{0xF000} << 48;
    constexpr std::uint64_t kVersion = std::uint64_t{0x4000} << 48;
    const std::array<std::uint64_t, 2> bits{(generator.Next() & ~kVersionMask) | kVersion,
                                            (generator.Next() & ~std::uint64_t{0xC0}) | 0x80};
    Guid guid;
    static_assert(sizeof guid == sizeof bits && std::endian::native == std::endian::little);
    std::memcpy(reinterpret_cast<std::uint8_t*>(&guid), bits.data(), sizeof guid);
    return guid;
}

}  // namespace Common

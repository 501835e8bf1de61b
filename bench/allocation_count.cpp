#include "allocation_count.h"

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <new>

#include "meter.h"

// glibc's own entry points, which the functions below pass every call to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

namespace Bench {
namespace {

constexpr std::size_t kCacheLine = 64;

/// In a page shared with the server. Each count has a cache line of its own, so the two processes do not contend.
struct Tally {
    alignas(kCacheLine) std::atomic<bool> on{false};
    alignas(kCacheLine) std::atomic<std::uint64_t> client{0};
    alignas(kCacheLine) std::atomic<std::uint64_t> server{0};
};

Tally* tally = nullptr;
std::atomic<std::uint64_t>* ownCount = nullptr;

void NoteAllocation() {
    if (ownCount != nullptr && tally->on.load(std::memory_order_relaxed)) {
        ownCount->fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

void PrepareAllocationCount() {
    void* const page = mmap(nullptr, sizeof(Tally), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    Require(page != MAP_FAILED, "there is no memory to count allocations in.");
    tally = new (page) Tally;
    ownCount = &tally->client;
}

void CountAsServer() {
    ownCount = &tally->server;
}

void StartCountingAllocations() {
    tally->client = 0;
    tally->server = 0;
    tally->on = true;
}

AllocationCount StopCountingAllocations() {
    tally->on = false;
    return {tally->client, tally->server};
}

}  // namespace Bench

// An executable's own definitions take the place of the C library's for every module of the process.
extern "C" {

void* malloc(std::size_t size) {
    Bench::NoteAllocation();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    Bench::NoteAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
    Bench::NoteAllocation();
    return __libc_realloc(block, size);
}
}

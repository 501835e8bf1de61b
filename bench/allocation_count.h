#pragma once

#include <cstdint>

namespace Bench {

/// Counts the calls to malloc, calloc and realloc of this process and of a server forked from it, while counting is on.
/// The tally lives in memory that the two processes share, so the client reads the server's count without asking it.
struct AllocationCount {
    std::uint64_t client = 0;
    std::uint64_t server = 0;
};

/// Before any fork; at most once.
void PrepareAllocationCount();
/// In the forked server, before it allocates anything that is to be counted.
void CountAsServer();

void StartCountingAllocations();
/// Stops counting, and returns what was counted since the start.
AllocationCount StopCountingAllocations();

}  // namespace Bench

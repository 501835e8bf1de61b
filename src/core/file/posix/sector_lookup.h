#pragma once

#include <cstdint>
#include <functional>

#include <corvalux/core/file/control_requests.h>

/// Replaces the index of a block in a file by its index on the device, 0 for a hole. False, with errno set, on failure.
using BlockMapper = std::function<bool(std::uint32_t& block)>;

/// Fills in where the byte at `position` lies on the device. False, with errno set, on failure.
bool FindSector(GetSectorRequest& request, int blockSize, std::uint64_t position, const BlockMapper& mapBlock);

#include "core/file/posix/sector_lookup.h"

#include <cerrno>
#include <limits>

bool FindSector(GetSectorRequest& request, int blockSize, std::uint64_t position, const BlockMapper& mapBlock) {
    constexpr int kSectorSize = 512;
    if (blockSize < kSectorSize) {
        errno = EINVAL;
        return false;
    }
    const auto sectorsPerBlock = static_cast<std::uint64_t>(blockSize / kSectorSize);
    const std::uint64_t sector = position / kSectorSize;
    const std::uint64_t sectorInBlock = sector % sectorsPerBlock;

    // The kernel takes the index as an int.
    if (sector / sectorsPerBlock > std::numeric_limits<int>::max()) {
        errno = EOVERFLOW;
        return false;
    }
    auto block = static_cast<std::uint32_t>(sector / sectorsPerBlock);
    if (!mapBlock(block)) {
        return false;
    }
    request.firstSector = block == 0 ? GetSectorRequest::kHole : block * sectorsPerBlock + sectorInBlock;
    request.sectorCount = sectorsPerBlock - sectorInBlock;
    request.flag = 0;
    return true;
}

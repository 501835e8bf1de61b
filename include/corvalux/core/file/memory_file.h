#pragma once

#include <cstdint>
#include <memory>

#include <corvalux/core/file/file.h>

namespace Common {

/// A file whose contents are one growing block of memory. The position may be set anywhere: a write beyond the end
/// fills the gap with zeros, and outside the limits nothing is transferred. It has no locks and no control requests.
class MemoryFile : public rio_file {
public:
    /// A write stops at this size, as on a full disk.
    static constexpr std::uint64_t kMaxSize = 0x40000000;

    /// A new, empty file.
    static std::unique_ptr<MemoryFile> Create();

    /// The GetSize() bytes of the contents, valid until the next Write or Truncate; null when there are none.
    virtual const void* GetData() const = 0;
};

}  // namespace Common

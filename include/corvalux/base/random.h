#pragma once

#include <cstddef>
#include <cstdint>

namespace Common {

/// Fills the buffer from the kernel's generator, good enough for keys. It needs no descriptor, and a forked child
/// does not repeat its parent. Always true: a process that the kernel refuses is ended, since nothing weaker will do.
bool GetRandomBytes(std::uint8_t* buffer, std::size_t count);

}  // namespace Common

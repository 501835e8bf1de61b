#pragma once

#include <cstddef>
#include <cstdint>

namespace Common {

/// Fills the buffer from the kernel's generator, good enough for keys, and a forked child does not repeat its parent.
/// Where a seccomp filter refuses the getrandom call, it reads "/dev/urandom" instead. Always true: a process that
/// the kernel refuses both is ended, since nothing weaker will do.
bool GetRandomBytes(std::uint8_t* buffer, std::size_t count);

}  // namespace Common

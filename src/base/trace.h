#pragma once

#include <cstdint>

#include <corvalux/base/error.h>

namespace Common {

// Where diagnostic records would reach the process's trace listeners. This library attaches none, so both accept
// their record and have no effect. What the library logs goes to the platform's logging service.

/// `level` runs from 1, the least severe, to 5.
inline void TraceError([[maybe_unused]] int level, [[maybe_unused]] const Error& error) {}

inline void TraceAssertReport([[maybe_unused]] std::uint32_t category, [[maybe_unused]] std::uint32_t flag,
                              [[maybe_unused]] std::uint32_t code, [[maybe_unused]] const char* text) {}

}  // namespace Common

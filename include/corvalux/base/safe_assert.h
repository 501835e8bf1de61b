#pragma once

#include <cstdint>

namespace Common {

/// Reports a broken expectation of our own and goes on. By default the report and a stack trace go to standard
/// error; QUENDRY_SAFE_ASSERT can silence it, or make it stop in the debugger or abort. Leaves errno as it was.
void SafeAssert(const char* expression, const char* file = __builtin_FILE(), std::uint32_t line = __builtin_LINE());

}  // namespace Common

/// Checked in every build. Never for what a peer or the system can cause: that is an error value.
#define SAFE_ASSERT(condition) ((condition) ? static_cast<void>(0) : ::Common::SafeAssert(#condition))

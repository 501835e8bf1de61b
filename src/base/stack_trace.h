#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace Common {

/// Takes a frame's index and its line; returns whether to go on.
using FrameFn = std::function<bool(std::size_t index, const std::string& line)>;

/// Walks the calling frames from this function's own outwards, with their names demangled.
void PrintStackTrace(std::size_t maxFrames, const FrameFn& onFrame);

bool IsDebuggerPresent();

/// Stops in the debugger. Without one the process ends, unless it ignores SIGTRAP.
void BreakIntoDebugger();

}  // namespace Common

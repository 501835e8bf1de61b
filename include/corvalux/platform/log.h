#pragma once

#include <cstdarg>

#include <corvalux/base/error.h>
#include <corvalux/base/safe_assert.h>
#include <corvalux/platform/logging.h>

// How code writes to the logging service:
//
//     Logging::LogWithTagFormat(Logging::Info, Logging::kChannel, "Listening on port %d", Logging::Here(), port);
//     Logging::LogError(Logging::Failure, Logging::kChannel, error);

namespace Logging {

/// The tag of the line that calls this.
inline LineTag Here(const char* file = __builtin_FILE(), const char* function = __builtin_FUNCTION(),
                    int line = __builtin_LINE()) {
    LineTag tag;
    Logging_BuildLineTag(&tag, file, function, line);
    return tag;
}

/// Writes one line, formatted as by printf().
[[gnu::format(printf, 3, 5)]] inline void LogWithTagFormat(int level, const char* channel, const char* format,
                                                           LineTag tag, ...) {
    SAFE_ASSERT(format);
    std::va_list arguments;
    va_start(arguments, tag);
    Logging_LogWithTag(channel, level, format, &arguments, tag);
    va_end(arguments);
}

/// Hands an error, with its causes, to the process's tracer.
inline void LogError(int level, const char* channel, const Common::Error& error) {
    Logging_GetTracer()->TraceError(channel, level, &error);
}

}  // namespace Logging

#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string_view>

#include <corvalux/base/error.h>
#include <corvalux/base/export.h>

// The logging service. It is silent until the host sets a sink, or the environment variable CORVALUX_LOG is "stderr".
// Any thread may call these functions. The library writes its lines through <corvalux/platform/log.h>.

namespace Logging {

/// How grave a record is.
enum Level : int { Trace = 0, Debug = 1, Info = 2, Warning = 3, Failure = 4, Fatal = 5 };

/// The library's own channel.
inline constexpr const char* kChannel = "corvalux";

/// Stands for the service's default channel.
inline constexpr const char* kDefaultChannel = nullptr;

/// Where a line was written. The texts are borrowed, and may be null.
struct LineTag {
    const char* file = nullptr;
    const char* function = nullptr;
    std::intptr_t line = 0;
};

/// What a sink is given. Nothing in it outlives the call.
struct Record {
    std::string_view channel;  ///< "default" for the default channel.
    int level = Trace;
    std::string_view text;  ///< UTF-8, without a final newline; for an error, its whole chain.
    LineTag tag;
};

/// Receives every record, on the thread that wrote it and so possibly on several at once, with no lock held.
/// It often runs on a loop thread, so it should not block. Whatever it throws is dropped.
using Sink = std::function<void(const Record&)>;

/// Takes the errors that are to be logged. There is one for the process, and it is never destroyed.
class Tracer {
public:
    /// Records `error` with all its causes. A success or a null pointer records nothing.
    virtual void TraceError(const char* channel, int level, const Common::Error* error) = 0;

protected:
    ~Tracer() = default;
};

}  // namespace Logging

extern "C" {

/// Fills `tag` with a position in the source.
CORVALUX_EXPORT void Logging_BuildLineTag(Logging::LineTag* tag, const char* file, const char* function, int line);

/// Writes one line, formatted as by printf(). It leaves errno as it was.
CORVALUX_EXPORT void Logging_LogWithTag(const char* channel, int level, const char* format, std::va_list* arguments,
                                        Logging::LineTag tag);

/// The process's tracer; never null.
CORVALUX_EXPORT Logging::Tracer* Logging_GetTracer();

/// Sends all records to `sink` from now on; an empty one leaves the choice to the environment again.
/// A record that is being written may still reach the sink that this one replaces.
CORVALUX_EXPORT void Logging_SetSink(Logging::Sink sink);
}

/*
 * Sends log records to one destination for the whole process: the sink that the host has set, else
 * standard error if CORVALUX_LOG asks for it, else nowhere. Both the tagged entry point and the
 * tracer end in Write, which fetches the sink, builds the text and calls the sink with the
 * destination's lock released. So a sink may still be running in one thread after another thread
 * has replaced it.
 */
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <corvalux/base/mutex.h>
#include <corvalux/platform/logging.h>

#include "base/c_handle.h"
#include "base/catch_error.h"
#include "base/immortal.h"

namespace Logging {
namespace {

// Indexed by level, so the names must stay in the order of the levels from Trace to Fatal.
constexpr std::array kLevelNames = {"trace", "debug", "info", "warning", "error", "fatal"};

void WriteToStandardError(const Record& record) {
    std::string line = "[";
    line.append(record.channel).append("] ").append(kLevelNames[std::clamp<int>(record.level, Trace, Fatal)]);
    line += ": ";
    // Part of a text may be a peer's, which must neither pass for a record of its own nor steer the terminal.
    for (const char c : record.text) {
        // The indent sets a continuation apart from a real record, which begins with "[" in the
        // first column.
        if (c == '\n') {
            line += "\n    ";
        } else {
            // The cast keeps bytes from 0x80 up, such as those of UTF-8, from counting as negative
            // and turning into "?". A tab or an escape does become "?".
            line += static_cast<unsigned char>(c) < ' ' ? '?' : c;
        }
    }
    if (record.tag.file != nullptr) {
        line.append(" (").append(record.tag.file).append(":").append(std::to_string(record.tag.line)).append(")");
    }
    line += '\n';
    // A single call for the whole line keeps records from different threads from mixing.
    std::fputs(line.c_str(), stderr);
}

/// Where records go.
class Destination {
public:
    // An empty sink becomes a null pointer, which brings the environment's choice back.
    void Set(Sink sink) {
        // Declared before the lock, so that the old sink is destroyed after it has been released.
        auto other = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
        const Common::MutexLock lock(mutex_);
        hostSink_.swap(other);
    }

    /// Null when nobody listens.
    std::shared_ptr<const Sink> Get() {
        const Common::MutexLock lock(mutex_);
        if (hostSink_) {
            return hostSink_;
        }
        // Looked up for each record while no host sink is set. In a set-user-ID program
        // secure_getenv gives null.
        const char* wanted = secure_getenv("CORVALUX_LOG");
        return wanted != nullptr && std::string_view(wanted) == "stderr" ? standardError_ : nullptr;
    }

private:
    const std::shared_ptr<const Sink> standardError_ = std::make_shared<const Sink>(WriteToStandardError);
    Common::Mutex mutex_;
    std::shared_ptr<const Sink> hostSink_ GUARDED_BY(mutex_);
};

Destination& TheDestination() {
    static Common::Immortal<Destination> destination;
    return *destination;
}

/// Builds the text only when somebody listens. Logging has nowhere to report a failure of its own.
template <typename MakeText>
void Write(const char* channel, int level, const LineTag& tag, MakeText makeText) {
    // Callers may log between a failed call and their own look at errno, which the sink or an
    // allocation could change.
    const int savedErrno = errno;
    Common::CatchError(Common::Here(), [&] {
        if (const auto sink = TheDestination().Get()) {
            std::string text = makeText();
            // "done\n\n" becomes "done". For a text of newlines alone the search gives npos, and
            // npos + 1 is 0, so everything goes.
            text.erase(text.find_last_not_of('\n') + 1);
            (*sink)(Record{channel != nullptr ? channel : "default", level, text, tag});
        }
    });
    errno = savedErrno;
}

std::string Format(const char* format, std::va_list* arguments) {
    char* text = nullptr;
    // Without arguments the format is itself the text, percent signs included. vasprintf uses the
    // arguments up, so they can be formatted only once.
    if (arguments == nullptr || vasprintf(&text, format, *arguments) < 0) {
        return format;
    }
    return Common::CHandle<char, std::free>(text).get();
}

class ChainTracer final : public Tracer {
public:
    void TraceError(const char* channel, int level, const Common::Error* error) override {
        if (error != nullptr && *error) {
            Write(channel, level, LineTag(), [&] { return Common::Describe(*error); });
        }
    }
};

}  // namespace
}  // namespace Logging

void Logging_BuildLineTag(Logging::LineTag* tag, const char* file, const char* function, int line) {
    *tag = {file, function, line};
}

void Logging_LogWithTag(const char* channel, int level, const char* format, std::va_list* arguments,
                        Logging::LineTag tag) {
    if (format != nullptr) {
        Logging::Write(channel, level, tag, [&] { return Logging::Format(format, arguments); });
    }
}

Logging::Tracer* Logging_GetTracer() {
    // Initialized at compile time, so it can be used even while other static objects are being
    // constructed.
    static constinit Logging::ChainTracer tracer;
    return &tracer;
}

void Logging_SetSink(Logging::Sink sink) {
    Logging::TheDestination().Set(std::move(sink));
}

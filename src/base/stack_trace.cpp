/*
 * Turns the current call stack into readable lines, and detects or traps into a debugger.
 * PrintStackTrace hands each raw symbol line to FormatFrame, which demangles the name inside it,
 * and passes the result to the callback until that returns false.
 */
#include "base/stack_trace.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <corvalux/base/numbers.h>
#include <corvalux/base/unique_fd.h>

#include "base/c_handle.h"

namespace Common {
namespace {

constexpr std::size_t kMaxFrameLine = 4095;

std::string Demangle(const std::string& symbol) {
    // The demangler allocates its result with malloc, hence std::free. It gives null for a name
    // that isn't mangled, such as a C function's, and the symbol is then shown as it is.
    const CHandle<char, std::free> name(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, nullptr));
    return name ? name.get() : symbol;
}

/// Lays out "module(symbol+offset) [address]" in columns.
std::string FormatFrame(const std::string& frame) {
    char line[kMaxFrameLine + 1];
    const std::size_t open = frame.rfind('(');
    const std::size_t close = frame.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        std::snprintf(line, sizeof line, "%-40s", frame.c_str());
        return line;
    }
    const std::string inside = frame.substr(open + 1, close - open - 1);
    const std::size_t plus = inside.rfind('+');
    const bool hasOffset = plus != std::string::npos;
    // For "a.so(_Z3foov+0x1a) [0x7f]" the columns hold "a.so", "foo()", "+", "0x1a" and " [0x7f]".
    // Without a plus, substr takes everything inside the parentheses. Longer lines are cut at
    // kMaxFrameLine.
    std::snprintf(line, sizeof line, "%-30s ( %-40s  %c %-6s) %s", frame.substr(0, open).c_str(),
                  Demangle(inside.substr(0, plus)).c_str(), hasOffset ? '+' : ' ', hasOffset ? &inside[plus + 1] : "",
                  &frame[close + 1]);
    return line;
}

}  // namespace

void PrintStackTrace(std::size_t maxFrames, const FrameFn& onFrame) {
    std::vector<void*> addresses(maxFrames);
    const int count = backtrace(addresses.data(), static_cast<int>(addresses.size()));
    // The strings share one block with the pointer array, so a single free releases them all. If
    // that allocation fails, the loop doesn't run.
    const CHandle<char*, std::free> frames(backtrace_symbols(addresses.data(), count));
    for (std::size_t index = 0; frames && index < static_cast<std::size_t>(count); ++index) {
        if (!onFrame(index, FormatFrame(frames.get()[index]))) {
            break;
        }
    }
}

bool IsDebuggerPresent() {
    constexpr std::size_t kBytesToRead = 1024;
    constexpr std::string_view kLabel = "TracerPid:";

    // The extra zero byte keeps the text terminated for strstr even when the read fills the
    // buffer.
    char status[kBytesToRead + 1] = {};
    const UniqueFd file(open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (!file || read(file.Get(), status, kBytesToRead) <= 0) {
        return false;
    }
    const char* const line = std::strstr(status, kLabel.data());
    // The parser skips the tab after the label; a tracer's id of 0 means that nobody is tracing.
    return line != nullptr && StrToUInt32(line + kLabel.size()) != 0;
}

void BreakIntoDebugger() {
    // The library's threads block every signal, and a blocked one would only stay pending.
    sigset_t trap;
    sigset_t before;
    sigemptyset(&trap);
    sigaddset(&trap, SIGTRAP);
    pthread_sigmask(SIG_UNBLOCK, &trap, &before);
    // Raised on the calling thread itself, so changing this thread's mask is enough, and the
    // signal is delivered before the mask is restored.
    std::raise(SIGTRAP);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace Common

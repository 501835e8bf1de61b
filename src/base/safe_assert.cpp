#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include <corvalux/base/safe_assert.h>
#include <corvalux/base/unique_fd.h>

#include "base/as_process.h"
#include "base/folder_walk.h"
#include "base/opened_entry.h"
#include "base/scope_exit.h"
#include "base/stack_trace.h"
#include "base/trace.h"

namespace Common {
namespace {

// The bits of QUENDRY_SAFE_ASSERT.
constexpr std::uint64_t kBreak = 0x01;
constexpr std::uint64_t kDebug = 0x02;
constexpr std::uint64_t kLog = 0x04;
constexpr std::uint64_t kEvent = 0x08;
constexpr std::uint64_t kMessageBox = 0x10;
constexpr std::uint64_t kAbort = 0x20;
constexpr std::uint64_t kStack = 0x40;
constexpr std::uint64_t kDisabled = ~std::uint64_t{0};

constexpr std::pair<std::string_view, std::uint64_t> kModeWords[] = {
    {"break", kBreak},       {"debug", kDebug}, {"log", kLog},     {"event", kEvent},
    {"msgbox", kMessageBox}, {"abort", kAbort}, {"stack", kStack},
};

constexpr std::size_t kMaxModeLength = 127;
constexpr std::size_t kMaxReportLength = 539;
constexpr std::size_t kMaxFrames = 32;
/// PrintStackTrace and its caller here.
constexpr std::size_t kOwnFrames = 2;

struct AssertConfig {
    std::uint64_t mode = kDebug | kLog | kEvent | kStack;
    /// Stays open for good, since a thread may report while the process exits.
    std::FILE* log = stderr;
};

std::uint64_t ParseMode(const char* setting) {
    char* end = nullptr;
    if (const std::uint64_t number = std::strtoull(setting, &end, 16); *end == '\0' && number != 0) {
        return number;
    }
    std::uint64_t mode = 0;
    for (std::string_view rest = std::string_view(setting).substr(0, kMaxModeLength); !rest.empty();) {
        const std::string_view word = rest.substr(0, rest.find(' '));
        rest.remove_prefix(std::min(word.size() + 1, rest.size()));
        if (!word.empty()) {
            const auto* known = std::find_if(std::begin(kModeWords), std::end(kModeWords),
                                             [word](const auto& entry) { return entry.first == word; });
            mode |= known != std::end(kModeWords) ? known->second : kDisabled;
        }
    }
    return mode;
}

/// Null unless the path names a regular file, or nothing, which is then made. The folder may be open to others, who
/// must not steer the log through a link into a file of the process's, nor stall it on a FIFO or make it open a device.
std::FILE* OpenLogFile(std::string_view path) {
    constexpr mode_t kOwnerOnly = 0600;
    const std::size_t slash = path.rfind('/');
    const std::string folderPath(slash == std::string_view::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
    const std::string name(path.substr(slash == std::string_view::npos ? 0 : slash + 1));
    UniqueFd folder;
    OpenedEntry log;
    if (OpenFolder(folderPath.c_str(), folder) != 0) {
        return nullptr;
    }
    int error = OpenEntry(folder.Get(), name.c_str(), O_WRONLY | O_APPEND, EntryKind::Regular, log);
    for (int attempt = 0; error == ENOENT && attempt < 2; ++attempt) {
        // Another process may make it at the same moment.
        error = CreateEntry(folder.Get(), name.c_str(), kOwnerOnly, log);
        if (error == EEXIST) {
            error = OpenEntry(folder.Get(), name.c_str(), O_WRONLY | O_APPEND, EntryKind::Regular, log);
        }
    }
    std::FILE* const stream = error == 0 ? fdopen(log.descriptor.Get(), "a") : nullptr;
    if (stream != nullptr) {
        static_cast<void>(log.descriptor.Release());
    }
    return stream;
}

std::FILE* OpenLog() {
    // A set-user-id program must not let its caller choose a file to write to.
    const char* const target = secure_getenv("QUENDRY_SAFE_ASSERT_LOGFILE");
    if (target == nullptr || target == std::string_view("stderr")) {
        return stderr;
    }
    if (target == std::string_view("stdout")) {
        return stdout;
    }
    // The first report may come from a thread that acts as a caller, and the log is the process's for good.
    std::FILE* file = nullptr;
    AsProcess([&] { file = OpenLogFile(target); });
    return file != nullptr ? file : stderr;
}

AssertConfig ReadSafeAssertConfig() {
    AssertConfig config;
    if (const char* setting = std::getenv("QUENDRY_SAFE_ASSERT"); setting != nullptr && *setting != '\0') {
        config.mode = ParseMode(setting);
        if (config.mode != kDisabled && (config.mode & kLog) != 0) {
            config.log = OpenLog();
        }
    }
    return config;
}

void Publish(const AssertConfig& config, const char* text) {
    constexpr std::uint32_t kTraceCategory = 5;
    constexpr std::uint32_t kTraceCode = 27;
    if ((config.mode & kLog) != 0) {
        std::fprintf(config.log, "%s\n", text);
        std::fflush(config.log);
    }
    if ((config.mode & kEvent) != 0) {
        TraceAssertReport(kTraceCategory, 0, kTraceCode, text);
    }
}

[[gnu::noinline]] void PublishStack(const AssertConfig& config) {
    try {
        std::string lines;
        PrintStackTrace(kMaxFrames, [&lines](std::size_t index, const std::string& line) {
            if (index >= kOwnFrames) {
                lines.append(lines.empty() ? "" : "\n").append(line);
            }
            return true;
        });
        Publish(config, lines.c_str());
    } catch (const std::bad_alloc&) {
        // The report itself is out already, and reporting never fails.
    }
}

void ReportAssertion(const char* report) {
    static const AssertConfig config = ReadSafeAssertConfig();
    if (config.mode == kDisabled) {
        return;
    }
    Publish(config, report);
    if ((config.mode & kStack) != 0 && (config.mode & (kDebug | kLog | kEvent)) != 0) {
        PublishStack(config);
    }
    if ((config.mode & (kBreak | kMessageBox)) != 0 && IsDebuggerPresent()) {
        BreakIntoDebugger();
    } else if ((config.mode & kAbort) != 0) {
        std::abort();
    }
}

}  // namespace

void SafeAssert(const char* expression, const char* file, std::uint32_t line) {
    const ScopeExit keepErrno([saved = errno] { errno = saved; });
    char report[kMaxReportLength + 1];
    std::snprintf(report, sizeof report, "Assertion failed: %s, file %s, line %d", expression, file,
                  static_cast<int>(line));
    ReportAssertion(report);
}

}  // namespace Common

// This process brings its own logging service, in place of the platform library's, as a host may.

#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <optional>
#include <string>

#include <corvalux/platform/logging.h>

#include "ipc/message/system_messages.h"
#include "ipc/server/running_server.h"
#include "support/descriptor_limit.h"
#include "support/raw_peer.h"

namespace {

/// The lines of the library's own channel, as "level|format|arguments" for the formats that the test knows.
Testing::Inbox<std::string> lines;

std::string Describe(int level, const char* format, std::va_list* arguments) {
    std::string line = std::to_string(level) + "|" + format;
    std::va_list copy;
    va_copy(copy, *arguments);
    if (line.ends_with("|[Corvalux] Internal error: %d, %s")) {
        const int errnum = va_arg(copy, int);
        line += "|" + std::to_string(errnum) + "|" + va_arg(copy, const char*);
    } else if (line.ends_with("|%s")) {
        line += std::string("|") + va_arg(copy, const char*);
    }
    va_end(copy);
    return line;
}

}  // namespace

extern "C" void Logging_LogWithTag(const char* channel, int level, const char* format, std::va_list* arguments,
                                   Logging::LineTag tag) {
    if (channel != nullptr && std::string(channel) == Logging::kChannel && format != nullptr) {
        lines.Put(Describe(level, format, arguments));
    }
    using Log = void (*)(const char*, int, const char*, std::va_list*, Logging::LineTag);
    static const auto platform = reinterpret_cast<Log>(dlsym(RTLD_NEXT, "Logging_LogWithTag"));
    if (platform != nullptr) {
        platform(channel, level, format, arguments, tag);
    }
}

namespace Corvalux {
namespace {

using namespace Testing;
using HostLogging = RunningServer;

TEST_F(HostLogging, ListenerHandsItsInternalErrorToTheHostAsFormatAndArguments) {
    Start();
    std::optional<DescriptorLimit> exhausted(std::in_place, 1);
    // Its own socket takes the last descriptor, so the server has none for it.
    RawPeer peer(address);
    EXPECT_EQ(lines.Take(), "4|[Corvalux] Internal error: %d, %s|24|" + std::string(strerror(EMFILE)));
    exhausted.reset();
    peer.Send(Imp::MakePingMessage(session));
    EXPECT_TRUE(Imp::IsPongMessage(peer.Receive()));
}

}  // namespace
}  // namespace Corvalux

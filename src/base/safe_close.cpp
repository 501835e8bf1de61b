#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <corvalux/base/safe_close.h>

#include "base/stack_trace.h"

namespace Common {
namespace {

// Zero aborts, which is also what a close gets that comes before this file's initialisation.
enum class Reaction { Abort, Break, Nothing };

Reaction ReadReaction() noexcept {
    const char* const setting = std::getenv("QUENDRY_SAFE_CLOSE");
    if (setting == nullptr) {
        return Reaction::Abort;
    }
    if (std::strstr(setting, "break") != nullptr) {
        return Reaction::Break;
    }
    return std::strstr(setting, "abort") != nullptr ? Reaction::Abort : Reaction::Nothing;
}

const Reaction kReaction = ReadReaction();

void SafeCloseFailed() {
    if (kReaction == Reaction::Abort) {
        std::abort();
    }
    if (kReaction == Reaction::Break) {
        BreakIntoDebugger();
    }
}

}  // namespace

int SafeClose(int fd) {
    const int result = close(fd);
    if (result != 0 && errno == EBADF) {
        SafeCloseFailed();
    }
    return result;
}

int SafeFClose(std::FILE* stream) {
    const int result = std::fclose(stream);
    // A last write that fails, on a full disk for instance, is the caller's to report.
    if (result != 0 && errno == EBADF) {
        SafeCloseFailed();
    }
    return result;
}

}  // namespace Common

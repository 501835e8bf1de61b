#pragma once

#include <functional>
#include <memory>

#include <corvalux/base/error.h>
#include <corvalux/base/thread.h>

namespace Security {

// A new thread inherits the user and groups of the thread that starts it, and that one may be impersonating a
// caller. The library's own threads act as the process, so they are started here.

/// Makes a thread that has just started act as the process. The process is ended if that fails.
void ShedInheritedIdentity();

/// Starts a thread for the caller to join. The routine must not throw. When the system has no thread to give, the
/// result is the errno value and `thread` is unchanged.
Common::Error StartThread(std::unique_ptr<Common::Thread>& thread, std::function<void()> routine);

/// Starts a thread that nobody joins, and fails in the same way.
Common::Error StartDetachedThread(std::function<void()> routine);

}  // namespace Security

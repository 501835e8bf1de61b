#pragma once

#include <cstddef>

#include <corvalux/base/error.h>
#include <corvalux/base/event.h>
#include <corvalux/base/mutex.h>

#include "ipc/transport/socket_info.h"

namespace Corvalux {

/// Attempts to reach one peer that run side by side: the first to connect wins, and every other socket is freed.
/// The attempts share it with the thread that waits, since the slower ones report after that has gone on.
class ConnectRace : Common::NonCopyable {
public:
    /// There must be at least one attempt.
    explicit ConnectRace(std::size_t attempts) : outstanding_(attempts) {}

    /// Each attempt reports once, on any thread. One that failed before it had a socket gives an empty handle.
    void Report(const SocketInfo& socket, const Common::Error& error);

    /// Blocks until there is a winner, or until all have failed; the result is then the error that came last.
    Common::Error Wait(SocketInfo& winner);

private:
    /// Whether this attempt is the winner.
    bool Record(const SocketInfo& socket, const Common::Error& error);

    Common::Event decided_{/*manualReset=*/false, /*initiallySignalled=*/false};
    Common::Mutex mutex_;
    std::size_t outstanding_ GUARDED_BY(mutex_);
    SocketInfo winner_ GUARDED_BY(mutex_);
    Common::Error lastFailure_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux

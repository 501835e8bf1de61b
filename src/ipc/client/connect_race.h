#pragma once

#include <cstddef>
#include <functional>
#include <utility>

#include <corvalux/base/error.h>
#include <corvalux/base/mutex.h>

#include "ipc/transport/socket_info.h"

namespace Corvalux {

/// Attempts to reach one peer that run side by side: the first to connect wins, and every other socket is freed.
/// The attempts share it, since the slower ones report after the race has been decided.
class ConnectRace : Common::NonCopyable {
public:
    /// Hears of the winner, whose socket it then owns, or of the error that came last when every attempt has failed.
    using DecidedFn = std::function<void(const SocketInfo& winner, const Common::Error& error)>;

    /// There must be at least one attempt. `decided` runs once, on the thread of the report that decides, with no
    /// lock held.
    ConnectRace(std::size_t attempts, DecidedFn decided) : outstanding_(attempts), decided_(std::move(decided)) {}

    /// Each attempt reports once, on any thread. One that failed before it had a socket gives an empty handle.
    void Report(const SocketInfo& socket, const Common::Error& error);

private:
    enum class Phase { Running, Decided };
    /// What one report makes of the race. Late: it was decided before, and the socket goes.
    enum class Outcome { Undecided, Won, Lost, Late };

    /// On Lost, `failure` is the one to report.
    Outcome Record(const Common::Error& error, Common::Error& failure);

    Common::Mutex mutex_;
    std::size_t outstanding_ GUARDED_BY(mutex_);
    Phase phase_ GUARDED_BY(mutex_) = Phase::Running;
    Common::Error lastFailure_ GUARDED_BY(mutex_);
    /// Taken by the one report that decides, which alone calls it.
    DecidedFn decided_;
};

}  // namespace Corvalux

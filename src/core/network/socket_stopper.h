#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include <corvalux/base/non_copyable.h>
#include <corvalux/base/unique_fd.h>

namespace Network {

/// Lets any thread end another thread's wait for a socket, without closing the socket.
class SocketStopper : Common::NonCopyable {
public:
    /// Throws a Common::Error if the process has no descriptor to spare.
    SocketStopper();

    /// Asks to stop, and wakes the waiter. Requests that come before the next Take count as one.
    void Stop();

    /// Withdraws the request, if any, and wakes the waiter all the same: it looks again at what it waits for.
    void Wake();

    /// Makes the descriptor unreadable again, and tells whether there was a request, which it clears.
    bool Take();

    /// Readable from a Stop or Wake until the next Take. For poll().
    int Descriptor() const { return event_.Get(); }

private:
    const Common::UniqueFd event_;
    std::atomic<bool> requested_ = false;
};

/// Bounds the waits of a connection for as long as others queue up behind it.
struct WaitLimit {
    std::chrono::steady_clock::time_point deadline;
    /// Once this is stopped, every wait fails. Waiting does not take its request. May be null.
    std::shared_ptr<const SocketStopper> interrupt;
    /// Ends the limit, for waits in progress too.
    std::atomic<bool> lifted = false;
};

enum class WaitMode { Read, Write };

/// The waits of one connection. One thread at a time waits in each direction; any thread may call Stop and Break.
class SocketStopperPair : Common::NonCopyable {
public:
    /// `limit` may be null. Throws as SocketStopper does.
    explicit SocketStopperPair(std::shared_ptr<const WaitLimit> limit);

    /// Makes one wait in each direction fail, the current one or else the next, even if the socket is ready.
    void Stop();

    /// Makes every wait for writing fail from now on, also the current one, and withdraws the requests of Stop in both
    /// directions: what has already arrived can still be read, and a reader that waits goes on waiting for more.
    void Break();

    /// Blocks until the socket is ready or has failed. False, with errno set, if the caller must not go on.
    bool Wait(int socket, WaitMode mode);

private:
    enum class Outcome { Ready, Stopped, TimedOut, Failed, Again };

    Outcome PollOnce(int socket, WaitMode mode);

    const std::shared_ptr<const WaitLimit> limit_;
    SocketStopper writeStopper_;
    SocketStopper readStopper_;
    std::atomic<bool> broken_ = false;
};

}  // namespace Network

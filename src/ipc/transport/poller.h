#pragma once

#include <cstdint>
#include <memory>

#include <corvalux/base/error.h>
#include <corvalux/base/non_copyable.h>

struct event;
struct event_base;

namespace Corvalux::Libevent {

/// Makes libevent safe for a process in which several threads have event bases.
Common::Error InitThreading();

/// Waits for descriptors and timers. It has no lock: it and its watches belong to one thread at a time.
class Poller : Common::NonCopyable {
public:
    /// Throws CreateEventLoopFailed.
    Poller();
    ~Poller() { Close(); }

    /// Gives back its descriptors. Every watch must have been reset before.
    void Close();

    /// Fires the watches that are due; with `block`, waits until there is one. False if the wait failed.
    bool Poll(bool block);

private:
    friend class Watch;

    event_base* base_ = nullptr;
};

/// Whom a watch tells that it has fired.
class Watcher {
public:
    virtual void OnFired() = 0;

protected:
    ~Watcher() = default;
};

/// One thing that a Poller waits for. Firing only sets a flag and tells the watcher; the work is done after the poll.
class Watch : Common::NonCopyable {
public:
    enum class Condition {
        /// Fires at every poll for as long as it holds.
        Readable,
        Writable,
        /// Fires once for each time that more becomes readable, so nothing needs to be read.
        Signalled,
        /// Fires once for each StartTimer.
        Elapsed,
    };

    Watch(Poller& poller, Watcher& watcher, Condition condition)
        : poller_(poller), watcher_(watcher), condition_(condition) {}

    /// Starts or stops watching `fd`, which is the same every time. It costs nothing unless the state changes.
    /// On failure errno tells why.
    [[nodiscard]] bool SetEnabled(int fd, bool enabled);
    [[nodiscard]] bool StartTimer(std::uint32_t milliseconds);

    /// Stops watching and forgets that it fired. Call it before closing the descriptor.
    void Reset();

    /// Fires without a poll, for readiness that the system cannot see.
    void Fire();
    bool HasFired() const { return fired_; }
    /// Whether it has fired since this was last asked.
    bool TakeFired();

private:
    struct FreeEvent {
        void operator()(event* handle) const;
    };

    bool CreateEvent(int fd);

    Poller& poller_;
    Watcher& watcher_;
    std::unique_ptr<event, FreeEvent> event_;
    const Condition condition_;
    bool enabled_ = false;
    bool fired_ = false;
};

}  // namespace Corvalux::Libevent

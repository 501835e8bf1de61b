#pragma once

#include <corvalux/base/error.h>

// How a routine hears that nobody wants its result any more. The library only tells; it never stops a routine.
// These are called on a loop thread or on the thread that closes the session, or at once on the routine's own thread
// when the event has already happened. They must not block, and what they return or throw is dropped.

namespace Core {

/// Given to OperationalContext::SetCancelHandler. Each operation is called once at most.
class CancelHandler {
public:
    virtual ~CancelHandler() = default;

    /// The caller has cancelled. `reason` is Errors::ActivityCanceled, for the routine to end with.
    virtual Common::Error OnCancel(const Common::Error& reason) = 0;
    /// The caller's session has ended.
    virtual Common::Error OnSessionClosed() = 0;
};

/// Given to OperationalContext::SubscribeSessionClosed.
class SessionNotifyTarget {
public:
    virtual ~SessionNotifyTarget() = default;

    /// Called once, with null, when the session closes.
    virtual void Notify(void* reserved) = 0;
};

/// A subscription, which lasts as long as this object and may outlive the call that made it. Destroying it waits for
/// a Notify that is running on another thread, so the target may be destroyed right afterwards.
class SessionNotifyHolder {
public:
    virtual ~SessionNotifyHolder() = default;
};

}  // namespace Core

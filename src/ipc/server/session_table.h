#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include <corvalux/base/event.h>
#include <corvalux/base/guid.h>
#include <corvalux/base/mutex.h>

#include "ipc/server/identity.h"

namespace Corvalux {

/// What the connections that name one session have in common.
///
/// The lock only guards these fields, and is never held while host code runs: the decisions are taken under it, and
/// what the host is to hear or do follows after it. What must not overlap waits instead, and only a login ever waits.
struct SharedSession {
    /// It is taken before any other lock of the server.
    Common::Mutex mutex;
    /// The open connections that have logged in, all of them as `identity`.
    std::size_t holders GUARDED_BY(mutex) = 0;
    Identity identity GUARDED_BY(mutex);
    /// The serial number of the connection on whose behalf the host last heard of the session's end, or 0 if it has
    /// heard of a start since. A number, since a newcomer may be given the address of a connection that has gone.
    std::uint64_t endedBy GUARDED_BY(mutex) = 0;
    /// The serial number of the connection whose end came while other connections were logging in, or 0. That end is
    /// announced when the last of their logins has finished, unless one of them has made a holder of its connection.
    std::uint64_t endPending GUARDED_BY(mutex) = 0;

    /// Handlers of guests that run. A guest is admitted on the grounds that nobody holds the session, so a login
    /// waits until the guests of the other connections have finished.
    std::size_t guestsRunning GUARDED_BY(mutex) = 0;
    /// Starts and ends that the host is being told of. A login waits for them, lest the host hear them after it.
    std::size_t announcing GUARDED_BY(mutex) = 0;
    /// Logins that have been let in and have not finished. Meanwhile the guests of other connections count as
    /// intruders, and their ends are not announced.
    std::size_t loggingIn GUARDED_BY(mutex) = 0;
    /// Whether a login is putting its token where handlers look for it. One at a time does.
    bool storing GUARDED_BY(mutex) = false;
    /// Counts the beginnings and ends of storing, so that one who looked for a token without the lock sees whether a
    /// login has run meanwhile.
    std::uint64_t logins GUARDED_BY(mutex) = 0;

    /// Puts a login to sleep until one of the counts above has changed, with the lock released meanwhile. It cannot
    /// fail, so a login that has been counted is never left counted.
    void Wait() REQUIRES(mutex);
    void WakeAll() REQUIRES(mutex);

private:
    /// Each lives on its login's stack.
    struct Sleeper {
        Common::Event woken{false, false};
        Sleeper* next = nullptr;
    };

    Sleeper* sleepers_ GUARDED_BY(mutex) = nullptr;
};

/// The sessions that open connections name. Any thread may call.
class SessionTable {
public:
    /// Each Join is matched by one Leave.
    std::shared_ptr<SharedSession> Join(const Common::Guid& id);
    void Leave(const Common::Guid& id);

private:
    struct Entry {
        std::shared_ptr<SharedSession> session;
        std::size_t connections;
    };

    Common::Mutex mutex_;
    std::map<Common::Guid, Entry> entries_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux

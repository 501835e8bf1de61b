#pragma once

#include <cstddef>
#include <map>
#include <memory>

#include <corvalux/base/guid.h>
#include <corvalux/base/mutex.h>

#include "ipc/server/identity.h"

namespace Corvalux {

/// What the connections that name one session have in common.
struct SharedSession {
    /// Puts the session's starts, logins and ends in one order, whichever loops its connections are on.
    /// It is taken before any other lock of the server.
    Common::Mutex mutex;
    /// The open connections that have logged in, all of them as `identity`.
    std::size_t holders GUARDED_BY(mutex) = 0;
    Identity identity GUARDED_BY(mutex);
    /// Whether the last thing that the host heard of the session was its end.
    bool ended GUARDED_BY(mutex) = false;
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

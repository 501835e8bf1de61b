#pragma once

#include <cstddef>
#include <map>
#include <memory>

#include <corvalux/base/guid.h>
#include <corvalux/base/mutex.h>

#include "ipc/server/router.h"
#include "ipc/server/session_state.h"

namespace Corvalux {

/// The sessions that open connections name. Each tells the host of its start and end through `router`, which outlives
/// the table. Any thread may call.
class SessionTable {
public:
    explicit SessionTable(const Router& router) : router_(router) {}

    /// Each Join is matched by one Leave.
    std::shared_ptr<SessionState> Join(const Common::Guid& id);
    void Leave(const Common::Guid& id);

private:
    struct Entry {
        std::shared_ptr<SessionState> session;
        std::size_t connections;
    };

    const Router& router_;
    Common::Mutex mutex_;
    std::map<Common::Guid, Entry> entries_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux

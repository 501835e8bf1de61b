#include "ipc/server/session_table.h"

namespace Corvalux {

std::shared_ptr<SessionState> SessionTable::Join(const Common::Guid& id) {
    const Common::MutexLock lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end()) {
        auto session = std::make_shared<SessionState>(
            [&router = router_, id](std::string_view route) { router.Announce(route, id); });
        found = entries_.emplace(id, Entry{std::move(session), 0}).first;
    }
    ++found->second.connections;
    return found->second.session;
}

void SessionTable::Leave(const Common::Guid& id) {
    const Common::MutexLock lock(mutex_);
    if (--entries_.at(id).connections == 0) {
        entries_.erase(id);
    }
}

}  // namespace Corvalux

#include "ipc/server/session_table.h"

namespace Corvalux {

std::shared_ptr<SharedSession> SessionTable::Join(const Common::Guid& id) {
    const Common::MutexLock lock(mutex_);
    Entry& entry = entries_.try_emplace(id, Entry{std::make_shared<SharedSession>(), 0}).first->second;
    ++entry.connections;
    return entry.session;
}

void SessionTable::Leave(const Common::Guid& id) {
    const Common::MutexLock lock(mutex_);
    if (--entries_.at(id).connections == 0) {
        entries_.erase(id);
    }
}

}  // namespace Corvalux

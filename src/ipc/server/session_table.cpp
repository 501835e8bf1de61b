#include "ipc/server/session_table.h"

#include <algorithm>

namespace Corvalux {

void SharedSession::Wait(Common::Event& woken) NO_THREAD_SAFETY_ANALYSIS {
    sleepers_.push_back(&woken);
    // The caller took the lock once: the connections never take it inside one another.
    mutex.Unlock();
    woken.Wait();
    mutex.Lock();
    std::erase(sleepers_, &woken);
}

void SharedSession::WakeAll() {
    for (Common::Event* const sleeper : sleepers_) {
        sleeper->Set();
    }
}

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

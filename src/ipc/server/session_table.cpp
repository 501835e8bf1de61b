#include "ipc/server/session_table.h"

namespace Corvalux {

void SharedSession::Wait() NO_THREAD_SAFETY_ANALYSIS {
    Sleeper self{.next = sleepers_};
    sleepers_ = &self;
    // The caller took the lock once: the connections never take it inside one another.
    mutex.Unlock();
    self.woken.Wait();
    mutex.Lock();
    Sleeper** link = &sleepers_;
    while (*link != &self) {
        link = &(*link)->next;
    }
    *link = self.next;
}

void SharedSession::WakeAll() {
    for (Sleeper* sleeper = sleepers_; sleeper != nullptr; sleeper = sleeper->next) {
        sleeper->woken.Set();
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

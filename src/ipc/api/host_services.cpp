#include "ipc/api/host_services.h"

namespace Corvalux {

void HostServices::AddSessionListener(const std::shared_ptr<SessionListener>& listener) {
    if (listener) {
        const Common::MutexLock lock(mutex_);
        lent_.listeners.insert(listener);
    }
}

void HostServices::RemoveSessionListener(const std::shared_ptr<SessionListener>& listener) {
    const Common::MutexLock lock(mutex_);
    lent_.listeners.erase(listener);
}

SessionListener* HostServices::GetSessionListener() {
    const Common::MutexLock lock(mutex_);
    return lent_.listeners.empty() ? nullptr : static_cast<SessionListener*>(this);
}

template <typename Notice>
void HostServices::TellListeners(const Notice& notice) {
    for (const std::shared_ptr<SessionListener>& listener : Get(&Lent::listeners)) {
        try {
            notice(*listener);
        } catch (const Common::Error&) {
            // One listener's failure must not keep the news from the others.
        }
    }
}

void HostServices::OnSessionStarted(const Common::Guid& session) {
    TellListeners([&](SessionListener& listener) { listener.OnSessionStarted(session); });
}

void HostServices::OnSessionClosed(const Common::Guid& session, const Common::Error& reason) {
    TellListeners([&](SessionListener& listener) { listener.OnSessionClosed(session, reason); });
}

}  // namespace Corvalux

#include "ipc/session/sessional.h"

#include <corvalux/core/catalog/errors.h>

#include "ipc/session/session_object.h"

namespace Corvalux::Sessional {
namespace {

/// Runs `access` on the session's data, with its lock held.
template <typename Access>
Common::Error WithData(const Common::ErrorLocation& location, const Common::Guid& id, SessionManager* manager,
                       Access access) {
    const auto object = GetSession(id, manager);
    if (!object) {
        return Errors::SessionDataUnavailable(location);
    }
    const Common::MutexLock lock(object->mutex);
    access(object->data);
    return Common::Success;
}

}  // namespace

Common::Error SetToken(const Common::Guid& id, SessionManager* manager, const Security::Token& token,
                       const std::shared_ptr<Network::JWT::Payload>& payload) {
    return WithData(Common::Here(), id, manager, [&](Detail::SessionData& data) {
        data.token = token;
        data.payload = payload;
    });
}

Common::Error GetToken(const Common::Guid& id, SessionManager* manager, Security::Token& token,
                       std::shared_ptr<Network::JWT::Payload>& payload) {
    return WithData(Common::Here(), id, manager, [&](Detail::SessionData& data) {
        token = data.token;
        payload = data.payload;
    });
}

Common::Error GetRole(const Common::Guid& id, SessionManager* manager, std::shared_ptr<Core::Role>& role) {
    return WithData(Common::Here(), id, manager, [&](Detail::SessionData& data) { role = data.role; });
}

Common::Error SetSeq(const Common::Guid& id, SessionManager* manager, std::uint64_t sequence) {
    return WithData(Common::Here(), id, manager, [&](Detail::SessionData& data) { data.sequence = sequence; });
}

Common::Error GetSeq(const Common::Guid& id, SessionManager* manager, std::uint64_t& sequence) {
    return WithData(Common::Here(), id, manager, [&](Detail::SessionData& data) { sequence = data.sequence; });
}

Common::Error AddCallback(const Common::Guid& id, SessionManager* manager,
                          const std::weak_ptr<ClosureCallback>& callback) {
    return WithData(Common::Here(), id, manager, [&](Detail::SessionData& data) {
        data.callbacks.push_back(callback);
        std::erase_if(data.callbacks, [](const auto& entry) { return entry.expired(); });
    });
}

Common::Error FireCallbacks(const Common::Guid& id, SessionManager* manager) {
    const auto found = GetSession(id, manager);
    if (!found) {
        return Errors::SessionDataUnavailable(Common::Here());
    }
    const Common::MutexLock lock(found->mutex);
    found->OnSessionClosed();
    return Common::Success;
}

Common::Error Clear(const Common::Guid& id, SessionManager* manager) {
    if (manager != nullptr) {
        manager->RemoveSession(Common::Here(), id);
    }
    return Common::Success;
}

}  // namespace Corvalux::Sessional

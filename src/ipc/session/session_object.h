#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <corvalux/base/mutex.h>

#include "ipc/session/sessional.h"

namespace Corvalux::Sessional {

namespace Detail {

struct SessionData {
    Security::Token token;
    std::shared_ptr<Network::JWT::Payload> payload;
    std::shared_ptr<Core::Role> role;
    std::uint64_t sequence = 0;
    std::vector<std::weak_ptr<ClosureCallback>> callbacks;
};

/// The library's own object in a host's session. The functions of Sessional are its operations.
class SessionObject final : public Core::Sessions::SessionObject {
public:
    SessionObject() { RegisterInterface(this); }

    /// Runs the callbacks and forgets them. Those that are added meanwhile wait for the next time.
    void OnSessionClosed() override;

    /// Every look at a session casts its object, mostly to this type, whose name this module knows by its address:
    /// that needs no search of the registered names.
    void* Cast(const char* typeName) override;

    Common::Mutex mutex;
    SessionData data GUARDED_BY(mutex);
};

}  // namespace Detail

/// Finds the session's object, or makes it. Empty when the host does not know the session or will not keep the object.
std::shared_ptr<Detail::SessionObject> GetSession(const Common::Guid& id, SessionManager* manager);

}  // namespace Corvalux::Sessional

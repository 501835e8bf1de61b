#include <corvalux/core/catalog/errors.h>

#include "ipc/message/user_info_message.h"
#include "ipc/server/service_calls.h"
#include "ipc/session/session_object.h"

namespace Corvalux {
namespace {

SessionUserInfo UserInfoOf(const Security::Token& token, RoleManager* roles) {
    if (roles == nullptr) {
        return {.invertPairs = true, .pairs = {}, .invertIdentifiers = true, .identifiers = {}};
    }
    try {
        return roles->GetUserInfo(token);
    } catch (const Common::Error&) {
        return {};
    }
}

}  // namespace

Common::Error ServiceCalls::OnSessionStarted(Call& call) {
    if (SessionListener* const listener = services_->GetSessionListener()) {
        listener->OnSessionStarted(call.request.Session());
    }
    counters_.Count(ServiceEvent::SessionStarted);
    return Common::Success;
}

Common::Error ServiceCalls::OnSessionEnded(Call& call) {
    DropFromCache(call.request.Session());
    if (SessionListener* const listener = services_->GetSessionListener()) {
        listener->OnSessionClosed(call.request.Session(), Common::Success);
    }
    counters_.Count(ServiceEvent::SessionEnded);
    return Common::Success;
}

Common::Error ServiceCalls::OnClearSession(Call& call) {
    const Common::Guid& session = call.request.Session();
    DropFromCache(session);
    counters_.Count(ServiceEvent::SessionCleared);
    const Common::Error result = Sessional::Clear(session, services_->GetSessionManager());
    // The calls under way ran as somebody whom the session no longer knows, so they end as they do at its end. The
    // host's listeners are not told: the session goes on.
    if (calls_) {
        calls_->OnSessionClosed(session, Common::Success);
    }
    return result;
}

Common::Error ServiceCalls::OnUserInfo(Call& call) {
    const Security::Token token = CachedToken(call.request.Session());
    if (token.IsEmpty()) {
        counters_.Count(ServiceEvent::UserInfoRefused);
        return Errors::NoToken(Common::Here());
    }
    call.reply = MakeUserInfoMessage(call.request.Session(), token.UserName(), token.FullName(),
                                     token.Has(Security::TokenFlag::Administrator),
                                     UserInfoOf(token, services_->GetRoleManager()));
    counters_.Count(ServiceEvent::UserInfoGiven);
    return Common::Success;
}

bool ServiceCalls::HoldsToken(const Common::Guid& session) {
    if (!CachedToken(session).IsEmpty()) {
        return true;
    }
    const auto object = Sessional::GetSession(session, services_->GetSessionManager());
    if (!object) {
        return false;
    }
    const Common::MutexLock lock(object->mutex);
    return !object->data.token.IsEmpty();
}

Security::Token ServiceCalls::CachedToken(const Common::Guid& session) {
    const Common::MutexLock lock(mutex_);
    const auto found = cache_.find(session);
    return found != cache_.end() ? found->second.token : Security::Token();
}

void ServiceCalls::DropFromCache(const Common::Guid& session) {
    // The host's session may go with the entry, and that must happen outside our lock.
    decltype(cache_)::node_type dropped;
    const Common::MutexLock lock(mutex_);
    dropped = cache_.extract(session);
}

}  // namespace Corvalux

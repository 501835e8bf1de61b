#pragma once

#include <memory>
#include <set>
#include <utility>

#include <corvalux/base/mutex.h>

#include "ipc/session/external_services.h"

namespace Corvalux {

/// The objects that the host has lent to the server, and the relay to its session listeners.
/// Any thread may call. None of the host's code runs under the lock, its destructors included.
class HostServices final : public ExternalServices, private SessionListener {
public:
    void SetRoleManager(RoleManager* manager) { Set(&Lent::roleManager, manager); }
    void SetSessionManager(Core::Sessions::SessionManager* manager) { Set(&Lent::sessionManager, manager); }
    void SetProfileDispatcher(ProfileDispatcher* dispatcher) { Set(&Lent::profileDispatcher, dispatcher); }
    void SetJwtCallback(std::shared_ptr<JwtCallback> callback) { Set(&Lent::jwtCallback, std::move(callback)); }
    void SetAuthenticator(std::shared_ptr<Authenticator> object) { Set(&Lent::authenticator, std::move(object)); }
    void SetAuthorizationCallback(std::shared_ptr<AuthorizationCallback> callback) {
        Set(&Lent::authorizationCallback, std::move(callback));
    }

    void AddSessionListener(const std::shared_ptr<SessionListener>& listener);
    void RemoveSessionListener(const std::shared_ptr<SessionListener>& listener);
    void RemoveAllSessionListeners() { Set(&Lent::listeners, {}); }

    RoleManager* GetRoleManager() override { return Get(&Lent::roleManager); }
    Core::Sessions::SessionManager* GetSessionManager() override { return Get(&Lent::sessionManager); }
    ProfileDispatcher* GetProfileDispatcher() override { return Get(&Lent::profileDispatcher); }
    std::shared_ptr<JwtCallback> GetJwtCallback() override { return Get(&Lent::jwtCallback); }
    std::shared_ptr<Authenticator> GetAuthenticator() override { return Get(&Lent::authenticator); }
    std::shared_ptr<AuthorizationCallback> GetAuthorizationCallback() override {
        return Get(&Lent::authorizationCallback);
    }
    SessionListener* GetSessionListener() override;

private:
    struct Lent {
        RoleManager* roleManager = nullptr;
        Core::Sessions::SessionManager* sessionManager = nullptr;
        ProfileDispatcher* profileDispatcher = nullptr;
        std::shared_ptr<JwtCallback> jwtCallback;
        std::shared_ptr<Authenticator> authenticator;
        std::shared_ptr<AuthorizationCallback> authorizationCallback;
        std::set<std::shared_ptr<SessionListener>> listeners;
    };

    template <typename T>
    T Get(T Lent::*member) {
        const Common::MutexLock lock(mutex_);
        return lent_.*member;
    }

    /// The old value goes with the parameter, after the lock.
    template <typename T>
    void Set(T Lent::*member, T value) {
        const Common::MutexLock lock(mutex_);
        std::swap(lent_.*member, value);
    }

    void OnSessionStarted(const Common::Guid& session) override;
    void OnSessionClosed(const Common::Guid& session, const Common::Error& reason) override;

    template <typename Notice>
    void TellListeners(const Notice& notice);

    Common::Mutex mutex_;
    Lent lent_ GUARDED_BY(mutex_);
};

}  // namespace Corvalux

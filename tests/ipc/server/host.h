#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/session_manager.h"
#include "ipc/session/external_services.h"
#include "support/inbox.h"

namespace Testing {

/// The code of whatever the host refuses.
inline constexpr std::uint32_t kRefusedByHost = 0x7E570001;

Common::Error Refusal();

/// The token of "root" or of "nobody"; empty for any other name.
Security::Token TokenOf(const std::u16string& user);

/// A server's host. A test changes its fields before it starts the server.
class Host final : public Corvalux::ExternalServices, Corvalux::SessionListener {
public:
    /// Takes the password "secret" for the users of TokenOf.
    struct Passwords : Corvalux::Authenticator {
        Common::Error Authenticate(std::uint32_t kind, const Corvalux::Imp::BufferRef& blob,
                                   Security::Token& token) override;
        std::function<void()> beforeCheck;
    };

    /// Reads "<subject> <kind> <tenant> <token id>".
    struct Tokens : Corvalux::JwtCallback {
        Common::Error Decode(const std::string& text, Network::JWT::Payload& payload) override;
    };

    /// Lends `sessions` to the server, and runs its hook first each time that the server looks for one.
    struct Lender : Core::Sessions::SessionManager {
        explicit Lender(Example::SessionManager& sessions) : sessions(sessions) {}
        std::shared_ptr<Core::Sessions::Session> FindSession(const Common::ErrorLocation& location,
                                                             const Common::Guid& id) override;
        void RemoveSession(const Common::ErrorLocation& location, const Common::Guid& id) override {
            sessions.RemoveSession(location, id);
        }
        Example::SessionManager& sessions;
        std::function<void()> beforeFind;
    };

    Corvalux::RoleManager* GetRoleManager() override { return roles; }
    Core::Sessions::SessionManager* GetSessionManager() override { return lendsSessions ? &lender : nullptr; }
    Corvalux::ProfileDispatcher* GetProfileDispatcher() override { return profiles; }
    /// Shared, since a check on a thread of its own may outlast the test.
    std::shared_ptr<Corvalux::JwtCallback> GetJwtCallback() override { return tokens; }
    std::shared_ptr<Corvalux::Authenticator> GetAuthenticator() override { return passwords; }
    /// Borrowed: the tests keep it alive.
    std::shared_ptr<Corvalux::AuthorizationCallback> GetAuthorizationCallback() override {
        return {std::shared_ptr<void>(), authorization};
    }
    Corvalux::SessionListener* GetSessionListener() override { return this; }

    Example::SessionManager sessions;
    Lender lender{sessions};
    bool lendsSessions = true;
    /// Whether a session, and its token, stay after their close.
    bool keepsSessions = false;
    std::shared_ptr<Passwords> passwords = std::make_shared<Passwords>();
    std::shared_ptr<Tokens> tokens = std::make_shared<Tokens>();
    Corvalux::RoleManager* roles = nullptr;
    Corvalux::ProfileDispatcher* profiles = nullptr;
    Corvalux::AuthorizationCallback* authorization = nullptr;

    /// Hears of each end after the host, as the server's remote-call handler does in the library. Set by the server.
    std::atomic<Corvalux::SessionListener*> calls = nullptr;

    /// What the listener has heard, as Started and Closed word it.
    Inbox<std::string> events;

private:
    void OnSessionStarted(const Common::Guid& session) override;
    void OnSessionClosed(const Common::Guid& session, const Common::Error& reason) override;
};

std::string Started(const Common::Guid& session);
std::string Closed(const Common::Guid& session);

}  // namespace Testing

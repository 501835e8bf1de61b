/*
 * Plays the application around the server: it checks passwords and tokens, finds sessions and
 * reports their starts and ends. Passwords and Lender first run a hook, if the test has set one,
 * so that the test can act in the middle of a login or a lookup. The listener updates the sessions
 * before it puts an event, so a test that has taken the event sees the change.
 */
#include "ipc/server/host.h"

#include <sstream>

#include <corvalux/base/text.h>
#include <corvalux/core/security/identity.h>

namespace Testing {

Common::Error Refusal() {
    return {kRefusedByHost, Common::Here()};
}

Security::Token TokenOf(const std::u16string& user) {
    constexpr std::uint32_t kNobody = 65534;
    if (user == u"root") {
        return Security::CreatePosixToken(Common::Here(), {0, 0});
    }
    return user == u"nobody" ? Security::CreatePosixToken(Common::Here(), {kNobody, kNobody}) : Security::Token();
}

Common::Error Host::Passwords::Authenticate(std::uint32_t, const Corvalux::Imp::BufferRef& blob,
                                            Security::Token& token) {
    if (beforeCheck) {
        beforeCheck();
    }
    const auto credentials = Corvalux::ParsePlainCredentials(blob);
    // Only the password decides here: an unknown user with "secret" gets Success and an empty
    // token.
    if (!credentials || credentials->password != u"secret") {
        return Refusal();
    }
    token = TokenOf(credentials->user);
    return Common::Success;
}

std::shared_ptr<Core::Sessions::Session> Host::Lender::FindSession(const Common::ErrorLocation& location,
                                                                   const Common::Guid& id) {
    if (beforeFind) {
        beforeFind();
    }
    return sessions.FindSession(location, id);
}

Common::Error Host::Tokens::Decode(const std::string& text, Network::JWT::Payload& payload) {
    std::string subject, kind, tenant, id;
    // Fewer than four words are refused before the payload is touched; words after the fourth are
    // ignored.
    if (!(std::istringstream(text) >> subject >> kind >> tenant >> id)) {
        return Refusal();
    }
    payload.subject = Common::Widen(subject);
    payload.subjectKind = Common::Widen(kind);
    payload.scopes.push_back({.tenantId = Common::Widen(tenant)});
    payload.tokenId = Common::Widen(id);
    return Common::Success;
}

void Host::OnSessionStarted(const Common::Guid& session) {
    sessions.OnSessionStarted(session);
    events.Put(Started(session));
}

void Host::OnSessionClosed(const Common::Guid& session, const Common::Error& reason) {
    if (!keepsSessions) {
        sessions.OnSessionClosed(session, reason);
    }
    // Loads the atomic pointer once, so that the check and the call use the same value.
    if (Corvalux::SessionListener* const listener = calls) {
        listener->OnSessionClosed(session, reason);
    }
    events.Put(Closed(session));
}

// Tests compare events with this text, so both sides have to build it here.
std::string Started(const Common::Guid& session) {
    return "started " + session.ToString();
}

std::string Closed(const Common::Guid& session) {
    return "closed " + session.ToString();
}

}  // namespace Testing

#pragma once

#include <corvalux/base/error.h>
#include <corvalux/base/guid.h>
#include <corvalux/base/non_copyable.h>

namespace Corvalux {

/// Hears of the server's sessions. Calls come from the library's threads and from the thread that stops the server,
/// for different sessions at once, and should not block.
///
/// For each session the calls alternate: a start, then a close, then perhaps a start again, and never two of one kind
/// in a row, however many connections name the session. A session starts with the first connection that names it, or
/// with a login after its end; it closes on "/sys/disconnect", with its last holder's connection, or, if nobody logged
/// in, with its last connection. Calls for one session come one at a time.
///
/// The exception is the all-zero identifier: it names no session, nobody can log in under it, and it is reported as
/// started for every message that carries it. Keep nothing for it.
class SessionListener : Common::NonCopyable {
public:
    virtual ~SessionListener() = default;

    /// Comes before the session's first message is handled, and so before any login: the peer is still a stranger.
    virtual void OnSessionStarted(const Common::Guid& session) = 0;

    virtual void OnSessionClosed(const Common::Guid& session, const Common::Error& reason) = 0;
};

}  // namespace Corvalux

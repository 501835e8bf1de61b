#pragma once

#include <corvalux/base/error.h>
#include <corvalux/base/guid.h>
#include <corvalux/base/non_copyable.h>

namespace Corvalux {

/// Hears of the server's sessions. Calls come from the library's threads and from the thread that stops the server,
/// for different sessions at once, and should not block.
///
/// The calls do not come in pairs, so do not count them. Several connections may name one session, and a client that
/// says goodbye before it closes its socket ends its session twice. What holds is that the last start of a session is
/// followed by a close, whether or not anybody logged in.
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

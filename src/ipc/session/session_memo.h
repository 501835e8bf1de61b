#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <corvalux/base/guid.h>
#include <corvalux/base/non_copyable.h>

#include "ipc/session/sessional.h"

/// What a connection that has logged in remembers of its session, so that the handlers of its messages find the
/// caller's token without asking the host for the session each time.
namespace Corvalux::Sessional {

namespace Detail {
class SessionObject;
}

/// Whether the host may have changed what it holds for a session since a connection looked.
///
/// Once a login has stored its token in the host's session, the host keeps that session as it is until the server
/// tells it of the next start, end or clear. The server opens the sight when a login has stored, and closes it before
/// it queues, and again before it tells the host, each of those steps. What a connection found while the sight was
/// open it may go on using until the mark changes. Each opening and closing gives a new mark: the sight's two states
/// and its count are one word, so that a look reads them together without a lock.
///
/// Open and Close are for one thread at a time, the owner's under its lock; any thread may read the mark.
class Sight {
public:
    using Mark = std::uint64_t;

    Mark Current() const { return mark_.load(); }
    static bool IsOpen(Mark mark) { return (mark & 1) != 0; }

    void Open() { mark_.store((mark_.load() + 1) | 1); }
    void Close() { mark_.store((mark_.load() | 1) + 1); }

private:
    /// Odd while open.
    std::atomic<Mark> mark_{0};
};

/// The object that a connection found for its session, the manager that it asked, and the mark of the sight then.
/// One thread at a time: the connection's loop thread.
struct Memo {
    Sight::Mark mark = 0;
    SessionManager* manager = nullptr;
    std::shared_ptr<Detail::SessionObject> object;
};

/// While it lives, GetSession for `id` on this thread recalls and keeps `memo` under `sight`. The server makes one
/// around each message of a connection that has logged in, so it covers the handler that runs on the loop thread and
/// nothing that the handler passes to another thread. Scopes nest, and only the innermost counts.
class MemoScope : Common::NonCopyable {
public:
    MemoScope(const Common::Guid& id, const Sight& sight, Memo& memo);
    ~MemoScope();

    /// The innermost scope of this thread, if it is for `id`.
    static MemoScope* For(const Common::Guid& id);

    /// The object kept under the current mark and from this manager, or empty. `mark` is the current mark, read
    /// before anything else, for Keep.
    std::shared_ptr<Detail::SessionObject> Recall(SessionManager* manager, Sight::Mark& mark);

    /// Keeps what the host gave after Recall read `mark`, if the sight was open then.
    void Keep(Sight::Mark mark, SessionManager* manager, const std::shared_ptr<Detail::SessionObject>& object);

private:
    const Common::Guid& id_;
    const Sight& sight_;
    Memo& memo_;
    MemoScope* const outer_;
};

}  // namespace Corvalux::Sessional

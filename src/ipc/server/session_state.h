#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include <corvalux/base/error.h>
#include <corvalux/base/event.h>
#include <corvalux/base/mutex.h>
#include <corvalux/base/non_copyable.h>

#include "ipc/server/identity.h"
#include "ipc/session/session_memo.h"

namespace Corvalux {

/// The life of one session, as the open connections that name it share it.
///
///     Idle --first binding or login--> Open --a login is kept--> Held
///     Open or Held --"/sys/disconnect", or the last holder (or, without holders, the last connection) goes--> Idle
///
/// The host hears "/session/started" on the way out of Idle and "/session/ended" on the way back, so the two alternate.
/// Each event is one method, which decides under the lock and queues what the host is to hear; Drain then tells it,
/// in order and one step at a time, without the lock. Only a login ever waits, and only on a thread of its own.
///
/// A connection that has logged in holds the session, and keeps that standing until it closes, also after an end: a
/// later login of somebody else's must not become its own. A guest is served only while nobody holds the session and
/// nobody logs in. Any thread may call.
class SessionState : Common::NonCopyable {
public:
    enum class Phase : std::uint8_t { Idle, Open, Held };
    /// A connection, by its serial number, which is never 0.
    using Member = std::uint64_t;
    using Step = std::function<void()>;
    using AnnounceFn = std::function<void(std::string_view route)>;

    /// Tells the host of a start or an end. It is called by Drain alone, one call at a time.
    explicit SessionState(AnnounceFn announce) : announce_(std::move(announce)) {}

    /// Before a guest looks for a token in the host's session without the lock: a login that stores meanwhile changes
    /// the number that EnterGuest is given back.
    std::uint64_t Generation();
    struct TokenLook {
        std::uint64_t generation = 0;
        /// What the host throws counts as a token held.
        bool held = true;
    };

    /// A connection's first message has named the session. Close follows once.
    void Join(Member member);

    enum class Verdict : std::uint8_t {
        /// Somebody else holds the session or logs in: the message gets WrongSession.
        Refused,
        /// A guest's handler may run; LeaveGuest follows when it has returned. Logins wait for it meanwhile.
        Admitted,
        /// The connection has logged in: its messages need nothing of the session.
        Holder,
        /// The session starts: Drain, and `afterStart` will run once the host has heard, to try again.
        Starting,
    };
    /// A guest's message, or a login's (`logsIn`), which is only ever refused later, by BeginLogIn.
    Verdict EnterGuest(Member member, const TokenLook& look, bool logsIn, Step afterStart);
    void LeaveGuest(Member member);

    /// Counts a login that has proved `identity`, or refuses it with WrongSession or SessionExpired. From then on the
    /// guests of other connections are refused, and TakeTurn (or TryTurn until it is taken or refused) follows.
    Common::Error BeginLogIn(Member member, const Identity& identity);

    /// What a login's turn has come to.
    struct Turn {
        enum class State : std::uint8_t { Waiting, Refused, Taken } state = State::Waiting;
        Common::Error refused;
        /// The host is to hear of the start before the login stores: Drain, and AwaitStep this number.
        std::uint64_t start = 0;
    };
    /// Never waits. Once taken, nothing else stores or tells the host of this session until EndStore. A refusal
    /// ends the login.
    Turn TryTurn(Member member, const Identity& identity);
    /// Waits for a turn, on a thread that may wait, and then for the start that it asked for.
    Common::Error TakeTurn(Member member, const Identity& identity);

    /// After the login's store, successful (`stored` empty) or not. `undo` says that what was stored must go, since
    /// the login failed or the session ended meanwhile; then Undone follows. Either way the login has ended.
    struct StoreEnd {
        Common::Error result;
        bool undo = false;
    };
    StoreEnd EndStore(Member member, const Identity& identity, const Common::Error& stored);
    void Undone(Member member);

    /// "/sys/disconnect": the session ends for all of its holders, and `then` runs once the host has heard.
    void Disconnect(Member member, Step then);
    /// "/session/clear": `action` runs in turn with the starts and ends, and never while a login stores.
    void Clear(Member member, Step action);
    /// The connection has gone.
    void Close(Member member);

    /// Tells the host what the events have queued, unless another thread is at it; then runs what was to follow.
    void Drain();
    /// Waits, on a thread that may wait, until the host has heard of queued step `number`.
    void AwaitStep(std::uint64_t number);

    Phase GetPhase();

    /// Open from a login's successful store until the next step is queued for the host. Connections that hold the
    /// session may go on using the session object that they found under the same mark.
    const Sessional::Sight& GetSight() const { return sight_; }

private:
    enum class Standing : std::uint8_t { Guest, Holder, Closed };

    struct Record {
        Standing standing = Standing::Guest;
        /// Whether this connection has been part of a start. A guest starts a session once; a login may again.
        bool started = false;
        std::size_t guestsRunning = 0;
        std::size_t logins = 0;
    };

    /// An announcement, or a host's handler, followed by what comes of it.
    struct Queued {
        std::string_view route;
        Step action;
        Step then;
    };

    Record& Find(Member member) REQUIRES(mutex_);
    std::size_t OtherHolders(const Record& record) const REQUIRES(mutex_);
    bool MustWait(const Record& record) const REQUIRES(mutex_);
    Turn TurnLocked(Member member, const Identity& identity) REQUIRES(mutex_);
    void Queue(Queued step) REQUIRES(mutex_);
    /// The way back to Idle.
    void End(Step then) REQUIRES(mutex_);
    /// What the store held off, now that it is over.
    void AfterStore(Member member, Record& record) REQUIRES(mutex_);
    void EndLogIn(Member member, Record& record) REQUIRES(mutex_);
    /// A closed connection is forgotten once nothing of it runs.
    void ForgetIfDone(Member member, const Record& record) REQUIRES(mutex_);
    void Wait() REQUIRES(mutex_);
    void WakeAll() REQUIRES(mutex_);

    const AnnounceFn announce_;

    Common::Mutex mutex_;
    Phase phase_ GUARDED_BY(mutex_) = Phase::Idle;
    std::map<Member, Record> members_ GUARDED_BY(mutex_);
    /// Members that have not closed.
    std::size_t bound_ GUARDED_BY(mutex_) = 0;
    std::size_t holders_ GUARDED_BY(mutex_) = 0;
    /// Of the holders; empty without any.
    Identity identity_ GUARDED_BY(mutex_);
    std::size_t guestsRunning_ GUARDED_BY(mutex_) = 0;
    /// The logins of connections that are still open.
    std::size_t loggingIn_ GUARDED_BY(mutex_) = 0;
    /// The member whose login stores, or 0.
    Member storer_ GUARDED_BY(mutex_) = 0;
    std::uint64_t generation_ GUARDED_BY(mutex_) = 0;
    /// Changed under the lock alone, and read without it.
    Sessional::Sight sight_;

    /// An end that came during a store, which it fails, and what waits for that end.
    bool endOwed_ GUARDED_BY(mutex_) = false;
    std::vector<Step> owedThens_ GUARDED_BY(mutex_);
    /// An end that a store may still avert, by making a holder.
    bool endPending_ GUARDED_BY(mutex_) = false;
    /// Clears that came during a store.
    std::vector<Step> heldActions_ GUARDED_BY(mutex_);

    std::deque<Queued> queue_ GUARDED_BY(mutex_);
    bool draining_ GUARDED_BY(mutex_) = false;
    /// Steps queued, and steps told, since the start.
    std::uint64_t queued_ GUARDED_BY(mutex_) = 0;
    std::uint64_t told_ GUARDED_BY(mutex_) = 0;

    /// Each lives on its login's stack.
    struct Sleeper {
        Common::Event woken{false, false};
        Sleeper* next = nullptr;
    };
    Sleeper* sleepers_ GUARDED_BY(mutex_) = nullptr;
};

}  // namespace Corvalux

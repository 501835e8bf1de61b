#include "ipc/server/session_state.h"

#include <utility>

#include <corvalux/core/catalog/errors.h>

#include "base/catch_error.h"
#include "ipc/message/routes.h"
#include "ipc/transport/reports.h"

namespace Corvalux {

std::uint64_t SessionState::Generation() {
    const Common::MutexLock lock(mutex_);
    return generation_;
}

void SessionState::Join(Member member) {
    const Common::MutexLock lock(mutex_);
    members_.try_emplace(member);
    ++bound_;
}

SessionState::Verdict SessionState::EnterGuest(Member member, const TokenLook& look, bool logsIn, Step afterStart) {
    const Common::MutexLock lock(mutex_);
    const auto found = members_.find(member);
    if (found == members_.end() || found->second.standing == Standing::Closed) {
        return Verdict::Refused;
    }
    Record& record = found->second;
    if (record.standing == Standing::Holder) {
        return Verdict::Holder;
    }
    // A login that ran while the guest looked counts as a token held. A host may answer a start by making the
    // session anew, so an intruder must not cause one.
    const bool intruding =
        look.held || look.generation != generation_ || holders_ != 0 || storer_ != 0 || loggingIn_ != record.logins;
    if (!intruding && phase_ == Phase::Idle && !record.started) {
        record.started = true;
        phase_ = Phase::Open;
        // The host may answer the start by bringing back an old session with its token, so the guest looks again.
        Queue({.route = Routes::kSessionStarted, .action = {}, .then = std::move(afterStart)});
        return Verdict::Starting;
    }
    if (logsIn) {
        return Verdict::Admitted;
    }
    if (intruding) {
        return Verdict::Refused;
    }
    ++record.guestsRunning;
    ++guestsRunning_;
    return Verdict::Admitted;
}

void SessionState::LeaveGuest(Member member) {
    const Common::MutexLock lock(mutex_);
    Record& record = Find(member);
    --record.guestsRunning;
    --guestsRunning_;
    ForgetIfDone(member, record);
    WakeAll();
}

Common::Error SessionState::BeginLogIn(Member member, const Identity& identity) {
    const Common::MutexLock lock(mutex_);
    // A connection that closed while its login was proved, with nothing else of it running, is forgotten already.
    const auto found = members_.find(member);
    if (found == members_.end() || found->second.standing == Standing::Closed) {
        return Errors::SessionExpired(Common::Here());
    }
    Record& record = found->second;
    if (OtherHolders(record) != 0 && !IsSameIdentity(identity_, identity)) {
        return Errors::WrongSession(Common::Here());
    }
    ++record.logins;
    ++loggingIn_;
    return Common::Success;
}

SessionState::Turn SessionState::TryTurn(Member member, const Identity& identity) {
    const Common::MutexLock lock(mutex_);
    return TurnLocked(member, identity);
}

SessionState::Turn SessionState::TurnLocked(Member member, const Identity& identity) {
    Record& record = Find(member);
    if (MustWait(record)) {
        return {};
    }
    // Others may have logged in, or this connection closed, while the login waited.
    Common::Error refused;
    if (record.standing == Standing::Closed) {
        refused = Errors::SessionExpired(Common::Here());
    } else if (OtherHolders(record) != 0 && !IsSameIdentity(identity_, identity)) {
        refused = Errors::WrongSession(Common::Here());
    }
    if (refused) {
        EndLogIn(member, record);
        return {.state = Turn::State::Refused, .refused = refused, .start = 0};
    }
    storer_ = member;
    ++generation_;
    record.started = true;
    Turn turn{.state = Turn::State::Taken, .refused = {}, .start = 0};
    if (phase_ == Phase::Idle) {
        // The host must have a session in which to keep the token.
        phase_ = Phase::Open;
        Queue({.route = Routes::kSessionStarted, .action = {}, .then = {}});
        turn.start = queued_;
    }
    return turn;
}

Common::Error SessionState::TakeTurn(Member member, const Identity& identity) {
    Turn turn;
    {
        const Common::MutexLock lock(mutex_);
        while ((turn = TurnLocked(member, identity)).state == Turn::State::Waiting) {
            Wait();
        }
    }
    if (turn.state == Turn::State::Refused) {
        return turn.refused;
    }
    if (turn.start != 0) {
        Drain();
        AwaitStep(turn.start);
    }
    return Common::Success;
}

SessionState::StoreEnd SessionState::EndStore(Member member, const Identity& identity, const Common::Error& stored) {
    const Common::MutexLock lock(mutex_);
    Record& record = Find(member);
    if (stored || record.standing == Standing::Closed || endOwed_) {
        StoreEnd end{.result = stored ? stored : Errors::SessionExpired(Common::Here()), .undo = false};
        // Another holder may use what was stored, since it is the same user's, unless the session ends now.
        end.undo = OtherHolders(record) == 0 || endOwed_;
        if (!end.undo) {
            AfterStore(member, record);
        }
        return end;
    }
    if (record.standing != Standing::Holder) {
        record.standing = Standing::Holder;
        ++holders_;
    }
    identity_ = identity;
    phase_ = Phase::Held;
    endPending_ = false;
    // Before AfterStore, which may queue a clear that waited for the store.
    sight_.Open();
    AfterStore(member, record);
    return {};
}

void SessionState::Undone(Member member) {
    const Common::MutexLock lock(mutex_);
    AfterStore(member, Find(member));
}

void SessionState::Disconnect(Member, Step then) {
    const Common::MutexLock lock(mutex_);
    if (storer_ != 0) {
        // The store fails and is undone first, so that the peer hears of the end only once the token has gone.
        endOwed_ = true;
        owedThens_.push_back(std::move(then));
        return;
    }
    End(std::move(then));
}

void SessionState::Clear(Member, Step action) {
    const Common::MutexLock lock(mutex_);
    if (storer_ != 0) {
        heldActions_.push_back(std::move(action));
        return;
    }
    Queue({.route = {}, .action = std::move(action), .then = {}});
}

void SessionState::Close(Member member) {
    const Common::MutexLock lock(mutex_);
    Record& record = Find(member);
    if (record.standing == Standing::Closed) {
        return;
    }
    const bool held = record.standing == Standing::Holder;
    record.standing = Standing::Closed;
    --bound_;
    // Its logins only give up now, and keep no guest out.
    loggingIn_ -= record.logins;
    if (held && --holders_ == 0) {
        identity_ = {};
    }
    // The session ends with its last holder, or, if it never had one, with its last connection.
    if (holders_ == 0 && (held || bound_ == 0)) {
        if (storer_ == member) {
            endOwed_ = true;
        } else if (storer_ != 0) {
            endPending_ = true;
        } else {
            End({});
        }
    }
    ForgetIfDone(member, record);
    // A login of this connection's that waits need wait no longer.
    WakeAll();
}

void SessionState::Drain() {
    {
        const Common::MutexLock lock(mutex_);
        if (draining_) {
            return;
        }
        draining_ = true;
    }
    std::vector<Step> thens;
    for (;;) {
        Queued step;
        {
            const Common::MutexLock lock(mutex_);
            if (queue_.empty()) {
                draining_ = false;
                WakeAll();
                break;
            }
            step = std::move(queue_.front());
            queue_.pop_front();
            // A store may have opened it since the step was queued, and the host is about to change.
            sight_.Close();
        }
        if (!step.route.empty()) {
            announce_(step.route);
        } else if (step.action) {
            Libevent::TraceFailure(Common::CatchError(Common::Here(), step.action));
        }
        {
            const Common::MutexLock lock(mutex_);
            ++told_;
            WakeAll();
        }
        if (step.then) {
            thens.push_back(std::move(step.then));
        }
    }
    // These may run the host's handlers for any time, and queue steps of their own.
    for (const Step& then : thens) {
        then();
    }
}

void SessionState::AwaitStep(std::uint64_t number) {
    const Common::MutexLock lock(mutex_);
    while (told_ < number) {
        Wait();
    }
}

SessionState::Phase SessionState::GetPhase() {
    const Common::MutexLock lock(mutex_);
    return phase_;
}

SessionState::Record& SessionState::Find(Member member) {
    return members_.at(member);
}

std::size_t SessionState::OtherHolders(const Record& record) const {
    return holders_ - (record.standing == Standing::Holder ? 1 : 0);
}

bool SessionState::MustWait(const Record& record) const {
    // A closed connection's login need not wait: it only gives up.
    return record.standing != Standing::Closed &&
           (storer_ != 0 || draining_ || told_ != queued_ || guestsRunning_ != record.guestsRunning);
}

void SessionState::Queue(Queued step) {
    sight_.Close();
    queue_.push_back(std::move(step));
    ++queued_;
}

void SessionState::End(Step then) {
    if (phase_ == Phase::Idle) {
        // Nothing to tell, but what follows keeps its place behind what is being told.
        if (then) {
            Queue({.route = {}, .action = {}, .then = std::move(then)});
        }
        return;
    }
    phase_ = Phase::Idle;
    Queue({.route = Routes::kSessionEnded, .action = {}, .then = std::move(then)});
}

void SessionState::AfterStore(Member member, Record& record) {
    storer_ = 0;
    ++generation_;
    if (endOwed_ || (endPending_ && holders_ == 0)) {
        std::vector<Step> thens = std::exchange(owedThens_, {});
        End([thens = std::move(thens)] {
            for (const Step& then : thens) {
                then();
            }
        });
    }
    endOwed_ = false;
    endPending_ = false;
    for (Step& action : std::exchange(heldActions_, {})) {
        Queue({.route = {}, .action = std::move(action), .then = {}});
    }
    EndLogIn(member, record);
}

void SessionState::EndLogIn(Member member, Record& record) {
    --record.logins;
    if (record.standing != Standing::Closed) {
        --loggingIn_;
    }
    ForgetIfDone(member, record);
    WakeAll();
}

void SessionState::ForgetIfDone(Member member, const Record& record) {
    if (record.standing == Standing::Closed && record.logins == 0 && record.guestsRunning == 0) {
        members_.erase(member);
    }
}

void SessionState::Wait() NO_THREAD_SAFETY_ANALYSIS {
    Sleeper self{.next = sleepers_};
    sleepers_ = &self;
    // The caller took the lock once.
    mutex_.Unlock();
    self.woken.Wait();
    mutex_.Lock();
    Sleeper** link = &sleepers_;
    while (*link != &self) {
        link = &(*link)->next;
    }
    *link = self.next;
}

void SessionState::WakeAll() {
    for (Sleeper* sleeper = sleepers_; sleeper != nullptr; sleeper = sleeper->next) {
        sleeper->woken.Set();
    }
}

}  // namespace Corvalux

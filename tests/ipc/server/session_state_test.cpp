// The life of a session, told event by event as its connections would, with no socket and no host.

#include "ipc/server/session_state.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <corvalux/core/catalog/errors.h>

#include "ipc/message/routes.h"
#include "ipc/server/host.h"

namespace Corvalux {
namespace {

using Phase = SessionState::Phase;
using Verdict = SessionState::Verdict;

enum class Op {
    Bind,
    /// A guest's message, after a look that found no token; HeldGuest's look found one, or the host threw.
    Guest,
    HeldGuest,
    /// The guest's handler returns.
    Leave,
    Begin,
    /// TryTurn, once.
    Turn,
    /// The store succeeds, or fails as a host that throws makes it fail. An undo follows at once where one is due.
    Store,
    StoreFails,
    Disconnect,
    Clear,
    Close,
};

struct Step {
    Op op;
    SessionState::Member member;
    const char16_t* user = u"root";
};

/// In `heard`: S and E for the starts and ends that the host hears, d when a disconnect is answered, c when a clear
/// runs, and u when a login's store is undone. In `results`: what each step that has a result gave, in order.
struct Row {
    const char* name;
    std::vector<Step> steps;
    const char* heard;
    std::vector<std::string> results;
    Phase phase;
};

class Story {
public:
    void Run(const Step& step) {
        const Identity identity{.token = Testing::TokenOf(step.user), .payload = nullptr};
        switch (step.op) {
        case Op::Bind:
            state_.Join(step.member);
            break;
        case Op::Guest:
        case Op::HeldGuest:
            Enter(step.member, step.op == Op::HeldGuest);
            break;
        case Op::Leave:
            state_.LeaveGuest(step.member);
            break;
        case Op::Begin:
            results_.push_back(Name(state_.BeginLogIn(step.member, identity)));
            break;
        case Op::Turn:
            Turn(state_.TryTurn(step.member, identity));
            break;
        case Op::Store:
        case Op::StoreFails:
            Store(step.member, identity,
                  step.op == Op::Store ? Common::Success : Common::Error(Testing::kRefusedByHost, Common::Here()));
            break;
        case Op::Disconnect:
            state_.Disconnect(step.member, [this] { heard_ += 'd'; });
            break;
        case Op::Clear:
            state_.Clear(step.member, [this] { heard_ += 'c'; });
            break;
        case Op::Close:
            state_.Close(step.member);
            break;
        }
        // As every connection does once it has left the session's lock.
        state_.Drain();
    }

    const std::string& Heard() const { return heard_; }
    const std::vector<std::string>& Results() const { return results_; }
    Phase GetPhase() { return state_.GetPhase(); }

private:
    static std::string Name(const Common::Error& error) {
        if (!error) {
            return "ok";
        }
        if (error.Code() == Errors::WrongSession.code) {
            return "wrong";
        }
        return error.Code() == Errors::SessionExpired.code ? "expired" : "failed";
    }

    static std::string Name(Verdict verdict) {
        constexpr const char* kNames[] = {"refused", "admitted", "holder", "starting"};
        return kNames[static_cast<int>(verdict)];
    }

    void Enter(SessionState::Member member, bool held) {
        const auto look = [this, held] { return SessionState::TokenLook{state_.Generation(), held}; };
        // A guest whose message starts the session tries again once the host has heard.
        results_.push_back(Name(state_.EnterGuest(member, look(), false, [this, member, look] {
            results_.push_back("then " + Name(state_.EnterGuest(member, look(), false, {})));
        })));
    }

    void Turn(const SessionState::Turn& turn) {
        switch (turn.state) {
        case SessionState::Turn::State::Waiting:
            results_.emplace_back("waiting");
            return;
        case SessionState::Turn::State::Refused:
            results_.push_back(Name(turn.refused));
            return;
        case SessionState::Turn::State::Taken:
            results_.emplace_back(turn.start != 0 ? "taken, starts" : "taken");
            if (turn.start != 0) {
                state_.Drain();
                state_.AwaitStep(turn.start);
            }
            return;
        }
    }

    void Store(SessionState::Member member, const Identity& identity, const Common::Error& stored) {
        const SessionState::StoreEnd end = state_.EndStore(member, identity, stored);
        results_.push_back((end.undo ? "undo " : "") + Name(end.result));
        if (end.undo) {
            heard_ += 'u';
            state_.Undone(member);
        }
    }

    std::string heard_;
    std::vector<std::string> results_;
    SessionState state_{[this](std::string_view route) { heard_ += route == Routes::kSessionStarted ? 'S' : 'E'; }};
};

/// Two connections of root's, the first a holder once its steps have run.
const std::vector<Step> kHeld = {{Op::Bind, 1}, {Op::Begin, 1}, {Op::Turn, 1}, {Op::Store, 1}, {Op::Bind, 2}};
const std::vector<std::string> kHeldResults = {"ok", "taken, starts", "ok"};

std::vector<Step> Held(std::vector<Step> then) {
    std::vector<Step> steps = kHeld;
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

std::vector<std::string> HeldResults(std::vector<std::string> then) {
    std::vector<std::string> results = kHeldResults;
    results.insert(results.end(), then.begin(), then.end());
    return results;
}

const Row kRows[] = {
    // A close at each step of a store: the end comes once, and only after what was stored has gone.
    {"close while the login is still being proved, which forgets the connection",
     {{Op::Bind, 1}, {Op::Close, 1}, {Op::Begin, 1}},
     "",
     {"expired"},
     Phase::Idle},
    {"close before the login's turn",
     {{Op::Bind, 1}, {Op::Begin, 1}, {Op::Close, 1}, {Op::Turn, 1}},
     "",
     {"ok", "expired"},
     Phase::Idle},
    {"close while the login tells of the start and stores",
     {{Op::Bind, 1}, {Op::Begin, 1}, {Op::Turn, 1}, {Op::Close, 1}, {Op::Store, 1}},
     "SuE",
     {"ok", "taken, starts", "undo expired"},
     Phase::Idle},
    {"close after the store",
     {{Op::Bind, 1}, {Op::Begin, 1}, {Op::Turn, 1}, {Op::Store, 1}, {Op::Close, 1}},
     "SE",
     {"ok", "taken, starts", "ok"},
     Phase::Idle},
    {"last holder goes while a login of the same user stores, which keeps the session",
     Held({{Op::Begin, 2}, {Op::Turn, 2}, {Op::Close, 1}, {Op::Store, 2}}), "S", HeldResults({"ok", "taken", "ok"}),
     Phase::Held},
    {"last holder goes while a login of the same user stores, which fails",
     Held({{Op::Begin, 2}, {Op::Turn, 2}, {Op::Close, 1}, {Op::StoreFails, 2}}), "SuE",
     HeldResults({"ok", "taken", "undo failed"}), Phase::Idle},

    // A disconnect ends the session for all of its holders, whatever another login is doing; it is answered once the
    // end is out.
    {"disconnect while another login waits for its turn",
     Held({{Op::Begin, 2}, {Op::Disconnect, 1}, {Op::Turn, 2}, {Op::Store, 2}}), "SEdS",
     HeldResults({"ok", "taken, starts", "ok"}), Phase::Held},
    {"disconnect while another login stores",
     Held({{Op::Begin, 2}, {Op::Turn, 2}, {Op::Disconnect, 1}, {Op::Store, 2}}), "SuEd",
     HeldResults({"ok", "taken", "undo expired"}), Phase::Idle},
    {"disconnect while another login fails",
     Held({{Op::Begin, 2}, {Op::Turn, 2}, {Op::Disconnect, 1}, {Op::StoreFails, 2}}), "SuEd",
     HeldResults({"ok", "taken", "undo failed"}), Phase::Idle},
    {"disconnect after another login has finished, then both close",
     Held({{Op::Begin, 2}, {Op::Turn, 2}, {Op::Store, 2}, {Op::Disconnect, 1}, {Op::Close, 1}, {Op::Close, 2}}), "SEd",
     HeldResults({"ok", "taken", "ok"}), Phase::Idle},
    {"disconnect as the first message, then more messages and the close",
     {{Op::Bind, 1},
      {Op::Guest, 1},
      {Op::Leave, 1},
      {Op::Disconnect, 1},
      {Op::Guest, 1},
      {Op::Leave, 1},
      {Op::Close, 1}},
     "SEd",
     {"starting", "then admitted", "admitted"},
     Phase::Idle},
    {"a holder stays one after a disconnect, so that nobody else's login becomes its own",
     Held({{Op::Disconnect, 1},
           {Op::Begin, 2, u"nobody"},
           {Op::Guest, 2},
           {Op::Begin, 1, u"nobody"},
           {Op::Turn, 1},
           {Op::Store, 1}}),
     "SEdS", HeldResults({"wrong", "refused", "ok", "taken, starts", "ok"}), Phase::Held},

    // Two and three connections, as guests or logins: the host hears one start.
    {"two guests, then one logs in and goes",
     {{Op::Bind, 1},
      {Op::Guest, 1},
      {Op::Leave, 1},
      {Op::Bind, 2},
      {Op::Guest, 2},
      {Op::Leave, 2},
      {Op::Begin, 1},
      {Op::Turn, 1},
      {Op::Store, 1},
      {Op::Guest, 2},
      {Op::Close, 1},
      {Op::Close, 2}},
     "SE",
     {"starting", "then admitted", "admitted", "ok", "taken", "ok", "refused"},
     Phase::Idle},
    {"a login waits for a guest of another connection",
     {{Op::Bind, 1},
      {Op::Guest, 1},
      {Op::Bind, 2},
      {Op::Begin, 2},
      {Op::Turn, 2},
      {Op::Leave, 1},
      {Op::Turn, 2},
      {Op::Store, 2},
      {Op::Close, 2},
      {Op::Close, 1}},
     "SE",
     {"starting", "then admitted", "ok", "waiting", "taken", "ok"},
     Phase::Idle},
    {"two logins of one user at once",
     {{Op::Bind, 1},
      {Op::Bind, 2},
      {Op::Begin, 1},
      {Op::Begin, 2},
      {Op::Turn, 1},
      {Op::Turn, 2},
      {Op::Store, 1},
      {Op::Turn, 2},
      {Op::Store, 2},
      {Op::Close, 1},
      {Op::Close, 2}},
     "SE",
     {"ok", "ok", "taken, starts", "waiting", "ok", "taken", "ok"},
     Phase::Idle},
    {"a holder logs in again while a reconnect of the same user logs in and goes; a stranger looks on",
     Held({{Op::Begin, 1},
           {Op::Begin, 2},
           {Op::Turn, 1},
           {Op::Turn, 2},
           {Op::Store, 1},
           {Op::Turn, 2},
           {Op::Close, 2},
           {Op::Store, 2},
           {Op::Bind, 3},
           {Op::Guest, 3},
           {Op::Begin, 3, u"nobody"},
           {Op::Close, 1},
           {Op::Close, 3}}),
     "SE", HeldResults({"ok", "ok", "taken", "waiting", "ok", "taken", "expired", "refused", "wrong"}), Phase::Idle},
    {"the login of a connection that has closed keeps no guest out while it gives up",
     {{Op::Bind, 1},
      {Op::Guest, 1},
      {Op::Bind, 2},
      {Op::Begin, 2},
      {Op::Close, 2},
      {Op::Leave, 1},
      {Op::Guest, 1},
      {Op::Leave, 1},
      {Op::Turn, 2}},
     "S",
     {"starting", "then admitted", "ok", "admitted", "expired"},
     Phase::Open},
    {"a guest is refused while another connection logs in",
     {{Op::Bind, 1}, {Op::Bind, 2}, {Op::Begin, 1}, {Op::Guest, 2}, {Op::Turn, 1}, {Op::Store, 1}},
     "S",
     {"ok", "refused", "taken, starts", "ok"},
     Phase::Held},

    // A session manager that throws: a look counts as a token held, and a store that throws is undone.
    {"a look that throws refuses the guest and starts nothing",
     {{Op::Bind, 1}, {Op::HeldGuest, 1}, {Op::Close, 1}},
     "",
     {"refused"},
     Phase::Idle},
    {"a store that throws is undone, and the next login is served",
     {{Op::Bind, 1},
      {Op::Begin, 1},
      {Op::Turn, 1},
      {Op::StoreFails, 1},
      {Op::Begin, 1},
      {Op::Turn, 1},
      {Op::Store, 1},
      {Op::Close, 1}},
     "SuE",
     {"ok", "taken, starts", "undo failed", "ok", "taken", "ok"},
     Phase::Idle},
    {"a holder's login again that throws takes its token away",
     Held({{Op::Begin, 1}, {Op::Turn, 1}, {Op::StoreFails, 1}, {Op::Close, 1}}), "SuE",
     HeldResults({"ok", "taken", "undo failed"}), Phase::Idle},

    // A clear takes its turn with the starts and ends, and keeps the holders, so that strangers stay out.
    {"a clear by a holder", Held({{Op::Clear, 1}, {Op::Guest, 2}, {Op::Begin, 2, u"nobody"}, {Op::Close, 1}}), "ScE",
     HeldResults({"refused", "wrong"}), Phase::Idle},
    {"a clear while another login stores runs after the store",
     Held({{Op::Begin, 2}, {Op::Turn, 2}, {Op::Clear, 1}, {Op::Store, 2}}), "Sc", HeldResults({"ok", "taken", "ok"}),
     Phase::Held},
};

TEST(SessionState, EventsGiveTheirAnnouncementsAndResults) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Story story;
        for (const Step& step : row.steps) {
            story.Run(step);
        }
        EXPECT_EQ(story.Heard(), row.heard);
        EXPECT_EQ(story.Results(), row.results);
        EXPECT_EQ(story.GetPhase(), row.phase);
    }
}

}  // namespace
}  // namespace Corvalux

/*
 * Exercises the functions that keep a login's token, claims, sequence number and close callbacks
 * in an object stored with a host's session. Most tests run against the example session manager;
 * two small hosts stand in where a test needs a refusal, a foreign object or a count of look-ups.
 * The functions take the session's id and the manager on each call, so state carries over between
 * calls through the host's session, or through a connection's memo while a MemoScope is in place.
 */
#include "ipc/session/sessional.h"

#include <functional>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/security/identity.h>

#include "host/session_manager.h"
#include "ipc/session/session_memo.h"
#include "ipc/session/session_object.h"
#include "support/errors.h"

namespace Corvalux::Sessional {
namespace {

using Core::Sessions::SessionObject;
using testing::ElementsAre;

class Callback final : public ClosureCallback {
public:
    explicit Callback(std::function<void()> action) : action_(std::move(action)) {}
    void OnClosed() override { action_(); }

private:
    const std::function<void()> action_;
};

/// A host with one session that has room for one object, and that may refuse to take it.
class OneSlotHost final : public SessionManager {
public:
    struct Slot final : Core::Sessions::Session {
        std::shared_ptr<SessionObject> GetObject(std::string_view) override { return stored; }
        // Takes the object by moving out of the caller's pointer. When `takes` is false the
        // pointer is left full and the result is still Success, so a caller can't learn of the
        // refusal from the error alone.
        Common::Error SetObject(std::string_view name, std::unique_ptr<SessionObject>& object) override {
            EXPECT_EQ(name, "__internal_session_object");
            ++offers;
            if (takes) {
                stored = std::move(object);
            }
            return Common::Success;
        }

        std::shared_ptr<SessionObject> stored;
        bool takes = true;
        int offers = 0;
    };

    std::shared_ptr<Core::Sessions::Session> FindSession(const Common::ErrorLocation&, const Common::Guid&) override {
        return slot;
    }
    void RemoveSession(const Common::ErrorLocation&, const Common::Guid&) override {}

    const std::shared_ptr<Slot> slot = std::make_shared<Slot>();
};

/// Lends a host's sessions and counts the look-ups. `afterLook` runs once, when the host has given a session's object.
class CountingHost final : public SessionManager {
public:
    explicit CountingHost(SessionManager& host) : host_(host) {}

    std::shared_ptr<Core::Sessions::Session> FindSession(const Common::ErrorLocation& location,
                                                         const Common::Guid& id) override {
        ++finds;
        auto found = host_.FindSession(location, id);
        // The session is wrapped anew on each look-up, so GetObject passes through the hook, while
        // a session that the host doesn't know stays null.
        return found ? std::make_shared<Hooked>(*this, std::move(found)) : nullptr;
    }
    void RemoveSession(const Common::ErrorLocation& location, const Common::Guid& id) override {
        host_.RemoveSession(location, id);
    }

    int finds = 0;
    std::function<void()> afterLook;

private:
    struct Hooked final : Core::Sessions::Session {
        Hooked(CountingHost& owner, std::shared_ptr<Core::Sessions::Session> inner)
            : owner(owner), inner(std::move(inner)) {}
        std::shared_ptr<SessionObject> GetObject(std::string_view name) override {
            auto object = inner->GetObject(name);
            if (owner.afterLook) {
                // The hook is emptied before it runs, so a look-up made from inside it can't start
                // it again. The object was fetched beforehand, so the caller gets what the host
                // held before the hook changed anything.
                std::exchange(owner.afterLook, {})();
            }
            return object;
        }
        Common::Error SetObject(std::string_view name, std::unique_ptr<SessionObject>& object) override {
            return inner->SetObject(name, object);
        }
        CountingHost& owner;
        const std::shared_ptr<Core::Sessions::Session> inner;
    };

    SessionManager& host_;
};

class SessionStore : public testing::Test {
protected:
    SessionStore() { host.OnSessionStarted(id); }

    // The caller has to hold on to the result: registering a callback doesn't keep it alive, and
    // one whose last owner has gone is skipped.
    std::shared_ptr<Callback> Noting(int number) {
        return std::make_shared<Callback>([this, number] { heard.push_back(number); });
    }

    const Common::Guid id = Common::Guid::New();
    Example::SessionManager host;
    std::vector<int> heard;
};

TEST_F(SessionStore, KeepsWhatALoginStoresApartFromOtherSessions) {
    const Common::Guid other = Common::Guid::New();
    host.OnSessionStarted(other);
    const Security::Token stored = Security::GetProcessToken(Common::Here());
    const auto claims = std::make_shared<Network::JWT::Payload>();
    ASSERT_OK(SetToken(id, &host, stored, claims));
    ASSERT_OK(SetSeq(id, &host, 42));
    // A repeated start for a session that is already there must not wipe what was stored; the
    // reads below depend on it.
    host.OnSessionStarted(id);

    Security::Token token;
    std::shared_ptr<Network::JWT::Payload> payload;
    std::uint64_t sequence = 0;
    std::shared_ptr<Core::Role> role;
    EXPECT_OK(GetToken(id, &host, token, payload));
    EXPECT_OK(GetSeq(id, &host, sequence));
    EXPECT_OK(GetRole(id, &host, role));
    EXPECT_EQ(token.Handle(), stored.Handle());
    EXPECT_EQ(payload, claims);
    EXPECT_EQ(sequence, 42U);
    EXPECT_FALSE(role);

    // `token`, `payload` and `sequence` still hold the first session's values here. A session in
    // which nothing was stored has to succeed and overwrite them with empty ones, so 42 becomes 0.
    EXPECT_OK(GetToken(other, &host, token, payload));
    EXPECT_OK(GetSeq(other, &host, sequence));
    EXPECT_TRUE(token.IsEmpty());
    EXPECT_FALSE(payload);
    EXPECT_EQ(sequence, 0U);
}

TEST_F(SessionStore, IsUnavailableWithoutAManagerOrAfterClear) {
    EXPECT_OK(Clear(id, nullptr));
    // Clearing removes the session from the host. The calls in the loop must not bring it back,
    // which the count of 0 at the end confirms.
    EXPECT_OK(Clear(id, &host));
    for (SessionManager* manager : std::initializer_list<SessionManager*>{nullptr, &host}) {
        Security::Token token;
        std::shared_ptr<Network::JWT::Payload> payload;
        std::shared_ptr<Core::Role> role;
        std::uint64_t sequence = 7;
        const std::pair<const char*, Common::Error> results[] = {
            {"SetToken", SetToken(id, manager, token, payload)},
            {"GetToken", GetToken(id, manager, token, payload)},
            {"GetRole", GetRole(id, manager, role)},
            {"SetSeq", SetSeq(id, manager, 1)},
            {"GetSeq", GetSeq(id, manager, sequence)},
            {"AddCallback", AddCallback(id, manager, {})},
            {"FireCallbacks", FireCallbacks(id, manager)},
        };
        for (const auto& [name, result] : results) {
            EXPECT_CODE(result, Errors::SessionDataUnavailable.code) << name;
        }
        // A failed read leaves the caller's variable as it was: neither the 0 of an empty session
        // nor the 1 passed to SetSeq shows up.
        EXPECT_EQ(sequence, 7U);
    }
    EXPECT_EQ(host.SessionCount(), 0U);
}

TEST_F(SessionStore, ReplacesAForeignObjectAndGivesUpOnAHostThatTakesNone) {
    struct Foreign final : SessionObject {
        void OnSessionClosed() override {}
    };
    OneSlotHost replacing;
    replacing.slot->stored = std::make_shared<Foreign>();
    const auto object = GetSession(id, &replacing);
    ASSERT_TRUE(object);
    // The slot's object answers to the expected type name with the very address that GetSession
    // returned, so the foreign object was replaced in the host and not merely passed over.
    EXPECT_EQ(replacing.slot->stored->Cast("PN8Corvalux9Sessional6Detail13SessionObjectE"), object.get());
    EXPECT_EQ(GetSession(id, &replacing), object);

    OneSlotHost refusing;
    refusing.slot->takes = false;
    EXPECT_FALSE(GetSession(id, &refusing));
    // Since the host reports success each time, GetSession needs a limit of its own: after three
    // offers that don't stick it returns null instead of looping.
    EXPECT_EQ(refusing.slot->offers, 3);
}

TEST_F(SessionStore, ConnectionRecallsItsSessionOnlyWhileTheSightStaysAsItFoundIt) {
    CountingHost counting(host);
    ASSERT_OK(SetToken(id, &counting, Security::GetProcessToken(Common::Here()), nullptr));
    // True when the read succeeds and the token is not empty. Both parts matter, as a renewed
    // session also reads without error but has no token.
    const auto holdsToken = [&] {
        Security::Token token;
        std::shared_ptr<Network::JWT::Payload> payload;
        return !GetToken(id, &counting, token, payload) && !token.IsEmpty();
    };
    // The host forgets the session and makes it anew, empty, as after an end and a start.
    const auto renew = [&] {
        host.OnSessionClosed(id, Common::Success);
        host.OnSessionStarted(id);
    };
    Sight sight;
    Memo memo;
    // GetToken receives neither the sight nor the memo, so this scope is what links them to calls
    // for `id`. Declared after both, it is destroyed before them.
    const MemoScope scope(id, sight, memo);

    counting.finds = 0;
    EXPECT_TRUE(holdsToken());
    EXPECT_TRUE(holdsToken());
    EXPECT_EQ(counting.finds, 2) << "a closed sight keeps nothing";

    sight.Open();
    for (int look = 0; look < 3; ++look) {
        EXPECT_TRUE(holdsToken());
    }
    // Two look-ups came from the closed sight. Of the three looks since it opened, the first asked
    // the host and the other two were recalled, which makes 3.
    EXPECT_EQ(counting.finds, 3) << "an open sight asks the host once";
    EXPECT_TRUE(GetSession(Common::Guid::New(), &counting) == nullptr);
    EXPECT_EQ(counting.finds, 4) << "another session is not recalled";

    sight.Close();
    renew();
    // Closing the sight invalidates what was recalled. Otherwise the old object, with its token,
    // would answer for the new and empty session.
    EXPECT_FALSE(holdsToken());
    ASSERT_OK(SetToken(id, &counting, Security::GetProcessToken(Common::Here()), nullptr));

    // The session changes, and the sight opens anew, between the host's answer and the keeping of it: what the host
    // gave is kept under the mark from before, which is no longer the current one.
    sight.Open();
    counting.afterLook = [&] {
        sight.Close();
        renew();
        sight.Open();
    };
    // The first look returns the old object, fetched before the hook renewed the session, so it
    // still has a token. The second must ask the host again and find the empty session; had the
    // old object been kept under the new mark, this would be true as well.
    EXPECT_TRUE(holdsToken());
    EXPECT_FALSE(holdsToken());
}

TEST_F(SessionStore, LiveCallbacksRunOnceInOrder) {
    const auto first = Noting(1);
    auto dropped = Noting(2);
    const auto late = Noting(4);
    // Registers another callback while the callbacks are being run. The newcomer must wait for the
    // next round, so 4 is missing after FireCallbacks and appears when the session closes.
    const auto third = std::make_shared<Callback>([&] {
        heard.push_back(3);
        EXPECT_OK(AddCallback(id, &host, late));
    });
    for (const auto& callback : {first, dropped, third}) {
        ASSERT_OK(AddCallback(id, &host, callback));
    }
    // The loop's list held copies of the pointers, but it is gone by now, so this drops the last
    // owner and 2 is never heard.
    dropped.reset();

    EXPECT_OK(FireCallbacks(id, &host));
    EXPECT_THAT(heard, ElementsAre(1, 3));
    host.OnSessionClosed(id, Common::Success);
    // Closing the session fires what is registered at that time. 1 and 3 are not repeated, because
    // a callback is taken off the list when it runs.
    EXPECT_THAT(heard, ElementsAre(1, 3, 4));
}

TEST_F(SessionStore, CallbacksOfFinishedCallsDoNotPileUp) {
    for (int call = 0; call < 10; ++call) {
        // The temporary callback dies at the end of this statement, so each round leaves an entry
        // behind whose owner has gone.
        ASSERT_OK(AddCallback(id, &host, Noting(call)));
    }
    // The tenth callback died after its own registration, so it takes one more call to sweep it
    // out. The null callback given here must not be kept either, or the list would not be empty.
    ASSERT_OK(AddCallback(id, &host, {}));

    const auto object = GetSession(id, &host);
    // The callbacks are read directly, not through the functions above, so the test takes the
    // object's lock itself.
    const Common::MutexLock lock(object->mutex);
    EXPECT_TRUE(object->data.callbacks.empty());
}

}  // namespace
}  // namespace Corvalux::Sessional
